// The page's drawer: the game's frame, handed over as triangles (already anti-aliased by the
// engine's tessellator), text runs and pictures, drawn with WebGL 2 in list order onto the canvas
// at the device's pixel ratio. Text is set by the browser's fonts into cached textures.
"use strict";
var RingshotDraw = (function () {
  let canvas = null, gl = null, program = null, uScreen = null, uTextured = null, uSampler = null;
  let shapeBuffer = null, indexBuffer = null, quadBuffer = null, vao = null, quadVao = null;
  let ratio = 1;
  const textCache = new Map();  // "bold|size|text" -> {tex, w, h, used}
  const pictures = new Map();   // id -> {tex, used, w, h, round}
  // Textures of pictures the game let go, kept for the next picture of the same size (a clip's
  // frames come one after another, each a picture of its own).
  const spareTextures = [];
  const kSpareTextures = 4;
  let frame = 0;
  const kTextEntries = 400;
  // The widest line of a text at a size, for texts fitted to their box (measured once, not per
  // frame).
  const widths = new Map();
  const kWidths = 1000;
  // One textured quad: six corners of x, y, u, v, r, g, b, a, filled in place for every quad.
  const quadData = new Float32Array(6 * 8);
  const quadOrder = [0, 1, 2, 0, 2, 3];
  const quadUv = [0, 0, 1, 0, 1, 1, 0, 1];
  // Pictures the game asked for in this frame that the page had no texture for, and how many
  // frames ended with one of them still not drawn (the game sends the pixels again when asked).
  const wanting = new Set();
  let undrawn = 0;
  const fontFamily = '"DejaVu Sans", "Verdana", "Helvetica Neue", Arial, sans-serif';
  const measure = document.createElement("canvas").getContext("2d");

  const vertexSource = `#version 300 es
    in vec2 aPos; in vec4 aColor; in vec2 aUv;
    uniform vec2 uScreen;
    out vec4 vColor; out vec2 vUv;
    void main() {
      vColor = aColor; vUv = aUv;
      gl_Position = vec4(aPos.x / uScreen.x * 2.0 - 1.0, 1.0 - aPos.y / uScreen.y * 2.0, 0.0, 1.0);
    }`;
  const fragmentSource = `#version 300 es
    precision mediump float;
    in vec4 vColor; in vec2 vUv;
    uniform bool uTextured; uniform sampler2D uSampler;
    out vec4 outColor;
    void main() { outColor = uTextured ? vColor * texture(uSampler, vUv) : vColor; }`;

  function compile(type, source) {
    const s = gl.createShader(type);
    gl.shaderSource(s, source);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
    return s;
  }

  function init(theCanvas) {
    canvas = theCanvas;
    // The drawing buffer is not kept after it is shown (keeping it costs a copy of the whole
    // canvas in every frame); a frame that draws nothing leaves the canvas showing the last one.
    gl = canvas.getContext("webgl2", {alpha: false, antialias: false, premultipliedAlpha: false,
                                      preserveDrawingBuffer: false});
    if (!gl) throw new Error("this browser has no WebGL 2");
    program = gl.createProgram();
    gl.attachShader(program, compile(gl.VERTEX_SHADER, vertexSource));
    gl.attachShader(program, compile(gl.FRAGMENT_SHADER, fragmentSource));
    gl.bindAttribLocation(program, 0, "aPos");
    gl.bindAttribLocation(program, 1, "aColor");
    gl.bindAttribLocation(program, 2, "aUv");
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program));
    uScreen = gl.getUniformLocation(program, "uScreen");
    uTextured = gl.getUniformLocation(program, "uTextured");
    uSampler = gl.getUniformLocation(program, "uSampler");

    // Shapes: the engine's vertices as they are in memory, 12 bytes each (x, y, r g b a).
    vao = gl.createVertexArray();
    gl.bindVertexArray(vao);
    shapeBuffer = gl.createBuffer();
    indexBuffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, shapeBuffer);
    gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, indexBuffer);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 12, 0);
    gl.enableVertexAttribArray(1);
    gl.vertexAttribPointer(1, 4, gl.UNSIGNED_BYTE, true, 12, 8);
    gl.vertexAttrib2f(2, 0, 0);

    // Textured quads (text, pictures): x, y, u, v, r, g, b, a as floats.
    quadVao = gl.createVertexArray();
    gl.bindVertexArray(quadVao);
    quadBuffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, quadBuffer);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 32, 0);
    gl.enableVertexAttribArray(2);
    gl.vertexAttribPointer(2, 2, gl.FLOAT, false, 32, 8);
    gl.enableVertexAttribArray(1);
    gl.vertexAttribPointer(1, 4, gl.FLOAT, false, 32, 16);
    gl.bindVertexArray(null);
    resize();
  }

  // The backing store follows the canvas' CSS size times the pixel ratio: crisp on every screen.
  function resize() {
    ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const h = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
  }

  function rgba(packed) {
    return [((packed >>> 24) & 255) / 255, ((packed >>> 16) & 255) / 255, ((packed >>> 8) & 255) / 255,
            (packed & 255) / 255];
  }

  function begin(bars, bg, x, y, w, h) {
    frame++;
    resize();
    gl.viewport(0, 0, canvas.width, canvas.height);
    gl.disable(gl.SCISSOR_TEST);
    let c = rgba(bars);
    gl.clearColor(c[0], c[1], c[2], 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.enable(gl.SCISSOR_TEST);
    const sx = Math.round(x), sy = Math.round(y), sw = Math.round(w), sh = Math.round(h);
    gl.scissor(sx, canvas.height - sy - sh, sw, sh);
    c = rgba(bg);
    gl.clearColor(c[0], c[1], c[2], 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.enable(gl.BLEND);
    gl.blendFuncSeparate(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA, gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
    gl.useProgram(program);
    gl.uniform2f(uScreen, canvas.width, canvas.height);
    gl.uniform1i(uSampler, 0);
  }

  // The game's memory as the page sees it: another thread may have grown it since the runtime
  // last made its views.
  function fresh() {
    if (typeof wasmMemory !== "undefined" && Module.HEAPU8.buffer !== wasmMemory.buffer) {
      updateGlobalBufferAndViews(wasmMemory.buffer);
    }
  }

  function heap() {
    fresh();
    return Module.HEAPU8.buffer;
  }

  // WebGL 2 reads straight out of the game's memory (a view of it with an offset and a length):
  // no copy, no garbage, in every frame.
  function triangles(vertices, vertexCount, indices, indexCount) {
    fresh();
    gl.bindVertexArray(vao);
    gl.uniform1i(uTextured, 0);
    gl.bindBuffer(gl.ARRAY_BUFFER, shapeBuffer);
    gl.bufferData(gl.ARRAY_BUFFER, Module.HEAPU8, gl.STREAM_DRAW, vertices, vertexCount * 12);
    gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, Module.HEAPU32, gl.STREAM_DRAW, indices >> 2, indexCount);
    gl.drawElements(gl.TRIANGLES, indexCount, gl.UNSIGNED_INT, 0);
  }

  function quad(tex, corners, r, g, b, a) {
    // corners: [x0,y0, x1,y1, x2,y2, x3,y3] clockwise from the top left.
    for (let i = 0; i < 6; i++) {
      const k = quadOrder[i], at = i * 8;
      quadData[at] = corners[2 * k];
      quadData[at + 1] = corners[2 * k + 1];
      quadData[at + 2] = quadUv[2 * k];
      quadData[at + 3] = quadUv[2 * k + 1];
      quadData[at + 4] = r;
      quadData[at + 5] = g;
      quadData[at + 6] = b;
      quadData[at + 7] = a;
    }
    gl.bindVertexArray(quadVao);
    gl.uniform1i(uTextured, 1);
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, tex);
    gl.bindBuffer(gl.ARRAY_BUFFER, quadBuffer);
    gl.bufferData(gl.ARRAY_BUFFER, quadData, gl.STREAM_DRAW);
    gl.drawArrays(gl.TRIANGLES, 0, 6);
  }

  function font(size, bold) { return (bold ? "bold " : "") + size + "px " + fontFamily; }

  function newTexture(source) {
    const tex = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, tex);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, source);
    textureParameters();
    return tex;
  }

  // A picture's RGBA pixels straight from the game's memory, into a spare texture of its size
  // where there is one.
  function pixelTexture(pixels, width, height) {
    const i = spareTextures.findIndex((t) => t.w === width && t.h === height);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    if (i >= 0) {
      const tex = spareTextures.splice(i, 1)[0].tex;
      gl.bindTexture(gl.TEXTURE_2D, tex);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, Module.HEAPU8, pixels);
      return tex;
    }
    const tex = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, tex);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, Module.HEAPU8, pixels);
    textureParameters();
    return tex;
  }

  function releasePicture(id) {
    const e = pictures.get(id);
    if (!e) return;
    pictures.delete(id);
    if (!e.round && spareTextures.length < kSpareTextures) {
      spareTextures.push({tex: e.tex, w: e.w, h: e.h});
    } else {
      gl.deleteTexture(e.tex);
    }
  }

  function textureParameters() {
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  }

  // White text on clear, tinted by the item's colour when drawn. Lines are centred, or kept to
  // the side the item is aligned to.
  function textTexture(text, size, bold, align) {
    const key = (bold ? "b" : "r") + "|" + size + "|" + align + "|" + text;
    let entry = textCache.get(key);
    if (entry) {
      entry.used = frame;
      return entry;
    }
    const lines = text.split("\n");
    measure.font = font(size, bold);
    const widths = lines.map((l) => measure.measureText(l).width);
    const lineHeight = Math.ceil(size * 1.17);
    const w = Math.max(1, Math.ceil(Math.max(...widths)) + 2), h = Math.max(1, lineHeight * lines.length);
    const c = document.createElement("canvas");
    c.width = w;
    c.height = h;
    const ctx = c.getContext("2d");
    ctx.font = font(size, bold);
    ctx.fillStyle = "#fff";
    ctx.textBaseline = "middle";
    lines.forEach((line, i) => {
      let x = 1;
      if (align === 0) x = (w - widths[i]) / 2;
      if (align === 1) x = w - 1 - widths[i];
      ctx.fillText(line, x, lineHeight * (i + 0.5) + size * 0.04);
    });
    entry = {tex: newTexture(c), w, h, used: frame};
    textCache.set(key, entry);
    if (textCache.size > kTextEntries) {
      // Drop the texts not drawn lately.
      for (const [k, e] of textCache) {
        if (e.used < frame - 2) {
          gl.deleteTexture(e.tex);
          textCache.delete(k);
        }
        if (textCache.size <= kTextEntries / 2) break;
      }
    }
    return entry;
  }

  function widestLine(text, size, bold) {
    const key = (bold ? "b" : "r") + "|" + size + "|" + text;
    let widest = widths.get(key);
    if (widest === undefined) {
      measure.font = font(size, bold);
      widest = Math.max(...text.split("\n").map((l) => measure.measureText(l).width));
      if (widths.size >= kWidths) widths.clear();
      widths.set(key, widest);
    }
    return widest;
  }

  function text(value, x, y, size, bold, packed, align, boxX, boxW, angle) {
    // Text wider than its box shrinks to fit rather than spilling over its neighbours.
    if (boxW > 0) {
      const widest = widestLine(value, size, bold);
      if (widest > boxW + 0.5) size = Math.max(4, Math.floor(size * boxW / widest));
    }
    const t = textTexture(value, size, bold, align);
    let left = x - t.w / 2;
    if (boxW > 0 && align === -1) left = boxX;
    if (boxW > 0 && align === 1) left = boxX + boxW - t.w;
    left = Math.round(left);
    const top = Math.round(y - t.h / 2);
    let corners = [left, top, left + t.w, top, left + t.w, top + t.h, left, top + t.h];
    if (angle !== 0) {
      // Turned clockwise on the screen about the text's centre.
      const cx = left + t.w / 2, cy = top + t.h / 2;
      const rad = angle * Math.PI / 180, cos = Math.cos(rad), sin = Math.sin(rad);
      for (let i = 0; i < 8; i += 2) {
        const dx = corners[i] - cx, dy = corners[i + 1] - cy;
        corners[i] = cx + dx * cos - dy * sin;
        corners[i + 1] = cy + dx * sin + dy * cos;
      }
    }
    quad(t.tex, corners, ((packed >>> 24) & 255) / 255, ((packed >>> 16) & 255) / 255, ((packed >>> 8) & 255) / 255,
         (packed & 255) / 255);
  }

  // Draws picture `id`; its pixels come the first time (or again when asked for). Returns 0 when
  // the page has no texture for it and no pixels came: the game sends them then.
  function picture(id, pixels, width, height, x, y, w, h, round, alpha) {
    fresh();
    let entry = pictures.get(id);
    if (!entry && pixels && !round) {
      entry = {tex: pixelTexture(pixels, width, height), used: frame, w: width, h: height, round: false};
      pictures.set(id, entry);
    }
    if (!entry) {
      if (!pixels) {
        wanting.add(id);
        return 0;
      }
      const data = new Uint8ClampedArray(heap(), pixels, width * height * 4).slice();
      const image = new ImageData(data, width, height);
      let source = image;
      if (round) {
        // The picture's middle square in a disc, its rim softened by the canvas.
        const side = Math.min(width, height);
        const c = document.createElement("canvas");
        c.width = c.height = side;
        const ctx = c.getContext("2d");
        const full = document.createElement("canvas");
        full.width = width;
        full.height = height;
        full.getContext("2d").putImageData(image, 0, 0);
        ctx.beginPath();
        ctx.arc(side / 2, side / 2, side / 2, 0, 2 * Math.PI);
        ctx.clip();
        ctx.drawImage(full, (width - side) / 2, (height - side) / 2, side, side, 0, 0, side, side);
        source = c;
      }
      entry = {tex: newTexture(source), used: frame, w: width, h: height, round: true};
      pictures.set(id, entry);
    }
    entry.used = frame;
    wanting.delete(id);
    quad(entry.tex, [x, y, x + w, y, x + w, y + h, x, y + h], 1, 1, 1, alpha / 255);
    return 1;
  }

  function end() {
    gl.bindVertexArray(null);
    if (wanting.size > 0) undrawn++;
    wanting.clear();
    // Pictures off the screen for a while give their textures back.
    if (frame % 120 === 0) {
      for (const [id, e] of pictures) {
        if (e.used < frame - 120) releasePicture(id);
      }
    }
  }

  return {
    init, begin, triangles, text, picture, end, resize,
    // The game let picture `id` go: its texture goes too (or waits for the next of its size).
    forgetPicture: releasePicture,
    fresh,
    textures: () => ({pictures: pictures.size, spare: spareTextures.length, texts: textCache.size, undrawn}),
    outputWidth: () => canvas.width,
    outputHeight: () => canvas.height,
    pixelRatio: () => ratio,
  };
})();
