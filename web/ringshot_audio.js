// The page's sound: the game's synthesised clips as WebAudio buffers. Effects play over each
// other; one music track loops and a change of track cross-fades. A page may start sound only
// after the player touched it or pressed a key: until then nothing plays, and the music last
// asked for starts with that first touch. A hidden tab goes silent.
"use strict";
var RingshotAudio = (function () {
  let context = null, master = null, unlocked = false;
  const clips = new Map();     // name -> {samples, rate, loop, buffer}
  let wantedMusic = "";        // what the game asked for last ("" for none)
  let playing = null;          // {name, source, gain}
  let effectsPlayed = 0, musicStarted = 0;
  const played = {};           // effect name -> how many times it sounded
  const kMusicVolume = 0.55, kFade = 0.3;

  function buffer(clip) {
    if (!clip.buffer) {
      clip.buffer = context.createBuffer(1, clip.samples.length, clip.rate);
      clip.buffer.copyToChannel(clip.samples, 0);
    }
    return clip.buffer;
  }

  function clip(name, samples, rate, loop) {
    clips.set(name, {samples, rate, loop, buffer: null});
  }

  function effect(name) {
    const c = clips.get(name);
    if (!unlocked || !c || context.state !== "running") return;
    const source = context.createBufferSource();
    source.buffer = buffer(c);
    source.connect(master);
    source.start();
    effectsPlayed++;
    played[name] = (played[name] || 0) + 1;
  }

  function fadeOut(track) {
    const now = context.currentTime;
    track.gain.gain.cancelScheduledValues(now);
    track.gain.gain.setValueAtTime(track.gain.gain.value, now);
    track.gain.gain.linearRampToValueAtTime(0, now + kFade);
    track.source.stop(now + kFade + 0.05);
  }

  function startMusic() {
    const c = clips.get(wantedMusic);
    if (!unlocked || !c) return;
    if (playing && playing.name === wantedMusic) return;  // the same track goes on
    if (playing) fadeOut(playing);
    const gain = context.createGain();
    const now = context.currentTime;
    gain.gain.setValueAtTime(0, now);
    gain.gain.linearRampToValueAtTime(kMusicVolume, now + kFade);
    gain.connect(master);
    const source = context.createBufferSource();
    source.buffer = buffer(c);
    source.loop = c.loop;
    source.connect(gain);
    source.start();
    playing = {name: wantedMusic, source, gain};
    musicStarted++;
  }

  function music(name) {
    wantedMusic = name;
    startMusic();
  }

  function stopMusic() {
    wantedMusic = "";
    if (playing) fadeOut(playing);
    playing = null;
  }

  // The first touch or key: the context is made (or resumed) inside the gesture.
  function unlock() {
    if (!window.AudioContext) return;
    if (!context) {
      context = new AudioContext();
      master = context.createGain();
      master.connect(context.destination);
    }
    if (context.state === "suspended" && document.visibilityState === "visible") context.resume();
    if (!unlocked) {
      unlocked = true;
      if (wantedMusic) startMusic();
    }
  }

  function visible(shown) {
    if (!context) return;
    if (shown) context.resume(); else context.suspend();
  }

  for (const kind of ["pointerdown", "keydown", "touchend"])
    window.addEventListener(kind, unlock, {capture: true});
  document.addEventListener("visibilitychange", () => visible(document.visibilityState === "visible"));

  return {
    clip, effect, music, stopMusic,
    // For tests: what the page's sound is doing.
    state: () => ({unlocked, context: context ? context.state : "none", music: playing ? playing.name : "",
                   wantedMusic, effectsPlayed, played: {...played}, musicStarted, clips: clips.size}),
  };
})();
