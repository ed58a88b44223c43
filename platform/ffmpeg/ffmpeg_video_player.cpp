/*
 * Plays a video clip on a worker thread and, separately, writes RGBA pictures out as a clip.
 * Prepare starts the worker, which opens the link, decodes, converts each picture to RGBA and
 * stores it as the newest frame. It then holds on the first frame until Play, after which the
 * clip's frame rate sets the pace. The mutex guards the stored frame and the error text, and the
 * condition variable carries both Play and the destructor's stop. The clip writer shares no state
 * with the player.
 */
#include "platform/ffmpeg/ffmpeg_video_player.h"

#include <chrono>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace ringshot::platform {

namespace {

using Clock = std::chrono::steady_clock;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Ends a blocking open or read once its deadline has passed or the player is going away.
struct Deadline {
  // FFmpeg polls Check while it blocks, and 1 makes the call give up. Run moves `until` forward
  // before each read, so the limit applies to one step and not to the whole clip.
  std::atomic<bool>* stop;
  Clock::time_point until;
  static int Check(void* self) {
    auto* d = static_cast<Deadline*>(self);
    return (d->stop->load() || Clock::now() > d->until) ? 1 : 0;
  }
};

}  // namespace

FfmpegVideoPlayer::~FfmpegVideoPlayer() {
  {
    // Under the lock, so the worker cannot miss the wake between its check and its wait.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  // A worker blocked inside FFmpeg ends too, because its interrupt check reads m_stop. The join
  // must finish before the members the worker uses are destroyed.
  if (m_worker.joinable()) m_worker.join();
}

void FfmpegVideoPlayer::Prepare() {
  // A worker that has ended is still joinable until joined, so one player runs at most one clip
  // and later calls do nothing. The link and the loop choice are copied here; changing them
  // afterwards does not reach the worker.
  if (m_worker.joinable()) return;
  m_worker = std::thread([this, link = url, loop = isLooping] { Run(link, loop); });
}

void FfmpegVideoPlayer::Play() {
  {
    // The flag is set under the lock so that the worker cannot test it, miss the notify and then
    // sleep.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_playing = true;
  }
  m_wake.notify_all();
}

std::string FfmpegVideoPlayer::Error() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_error;
}

bool FfmpegVideoPlayer::TakeFrame(VideoFrame& into, std::int64_t since) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Numbers start at 0 and keep rising across loops. With `since` 4, the call returns false until
  // frame 5 is stored; frames replaced in between are skipped. The picture is copied, so the
  // worker can go on replacing its own.
  if (m_frame.number <= since) return false;
  into = m_frame;
  return true;
}

void FfmpegVideoPlayer::Fail(const std::string& why) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_error = why;
  m_failed = true;
}

void FfmpegVideoPlayer::Run(std::string link, bool loop) {
  auto timeout =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_timeout));
  Deadline deadline{&m_stop, Clock::now() + timeout};
  AVFormatContext* format = avformat_alloc_context();
  // The callback must be set before the open, which can itself block. It points at a local, so the
  // format context has to be closed before Run returns.
  format->interrupt_callback = {&Deadline::Check, &deadline};
  // FFmpeg reads file: as a path; a file:// link names one.
  std::string source = link.rfind("file://", 0) == 0 ? link.substr(7) : link;
  AVCodecContext* codec = nullptr;
  SwsContext* scale = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Every way out of Run goes through here once. The pointers not yet filled are null, which these
  // calls accept, and a failed open has already freed the context and nulled `format`. m_done
  // comes last, so Finished means the resources are released.
  auto finish = [&] {
    sws_freeContext(scale);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    m_done = true;
  };
  int rc = avformat_open_input(&format, source.c_str(), nullptr, nullptr);
  if (rc < 0) {
    Fail("cannot open " + link + ": " + (Deadline::Check(&deadline) ? "timed out" : AvError(rc)));
    return finish();
  }
  // Probing gets a full time-out of its own, whatever the open used up.
  deadline.until = Clock::now() + timeout;
  if ((rc = avformat_find_stream_info(format, nullptr)) < 0) {
    Fail("cannot read " + link + ": " + AvError(rc));
    return finish();
  }
  const AVCodec* decoder = nullptr;
  int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream < 0 || !decoder) {
    Fail(link + " has no video");
    return finish();
  }
  codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
  if ((rc = avcodec_open2(codec, decoder, nullptr)) < 0) {
    Fail("cannot decode " + link + ": " + AvError(rc));
    return finish();
  }
  AVRational rate = av_guess_frame_rate(format, format->streams[stream], nullptr);
  // Seconds per frame is the rate inverted: 30000/1001 gives 1001/30000, about 0.0334 s. An
  // unknown rate falls back to 30 frames a second.
  double frameSeconds = rate.num > 0 ? static_cast<double>(rate.den) / rate.num : 1.0 / 30;
  std::int64_t shown = 0;
  auto due = Clock::now();
  while (!m_stop) {
    deadline.until = Clock::now() + timeout;
    rc = av_read_frame(format, packet);
    if (rc == AVERROR_EOF) {
      if (!loop) break;
      // Back to the start: the clip plays on from its first frame.
      av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
      // The decoder still holds reference pictures from the end of the clip, which must not feed
      // the frames after the seek.
      avcodec_flush_buffers(codec);
      ++m_loops;
      continue;
    }
    if (rc < 0) {
      Fail("reading " + link +
           " failed: " + (Deadline::Check(&deadline) ? "timed out" : AvError(rc)));
      break;
    }
    // Sound and other streams are dropped, but their packets still have to be released before the
    // next read.
    if (packet->stream_index != stream) {
      av_packet_unref(packet);
      continue;
    }
    avcodec_send_packet(codec, packet);
    av_packet_unref(packet);
    // One packet can yield no frame or several, so this takes frames until the decoder asks for
    // more input.
    while (!m_stop && avcodec_receive_frame(codec, frame) == 0) {
      // The scaler is reused while size and pixel format stay the same and rebuilt when the stream
      // changes them.
      scale = sws_getCachedContext(scale, frame->width, frame->height,
                                   static_cast<AVPixelFormat>(frame->format), frame->width,
                                   frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr,
                                   nullptr);
      VideoFrame out;
      out.width = frame->width;
      out.height = frame->height;
      out.rgba.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) *
                      4);
      std::uint8_t* planes[1] = {out.rgba.data()};
      // Rows are packed with no padding: a 640 x 480 picture has a stride of 2560 bytes and
      // 1,228,800 bytes in all.
      int strides[1] = {out.width * 4};
      sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
      out.number = shown++;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frame = std::move(out);
      }
      // Set after the frame is stored, so a caller that sees IsPrepared can already take a
      // picture.
      m_prepared = true;
      // Prepared shows the first frame; the rest wait for Play, then keep the clip's pace.
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [&] { return m_stop.load() || m_playing.load(); });
      // Adding to the previous due time, not to the present, keeps decoding time from slowing the
      // clip.
      due +=
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frameSeconds));
      // After a late Play or a stall the schedule restarts from now; otherwise the frames behind
      // it would rush past to catch up. The wait below releases the mutex, so TakeFrame is not
      // held up.
      if (due < Clock::now()) due = Clock::now();
      m_wake.wait_until(lock, due, [&] { return m_stop.load(); });
    }
  }
  finish();
}

bool WriteClip(const std::string& path, int width, int height, int fps,
               const std::vector<std::vector<std::uint8_t>>& frames, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "matroska", path.c_str()) < 0 || !out)
    return fail("cannot make " + path);
  // VP8 plays in browsers too (the web page's <video>); MPEG-4 where FFmpeg has no VP8 encoder.
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_VP8);
  if (!encoder) encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  AVStream* stream = avformat_new_stream(out, nullptr);
  AVCodecContext* codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  SwsContext* scale = nullptr;
  bool ok = false;
  std::string why;
  // Sends one picture, or null to flush, then writes each packet that is ready. Timestamps go from
  // frame counts to the stream's units: at 30 fps, frame 15 becomes 500 in a stream that counts
  // milliseconds.
  auto drain = [&](bool flushing) {
    if (avcodec_send_frame(codec, flushing ? nullptr : frame) < 0) return false;
    while (avcodec_receive_packet(codec, packet) == 0) {
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(out, packet) < 0) return false;
    }
    return true;
  };
  // Runs once; `break` leads each failure to the shared clean-up below, with `why` already set.
  do {
    if (!codec || !stream) {
      why = "no VP8 or MPEG-4 encoder";
      break;
    }
    codec->width = width;
    codec->height = height;
    codec->time_base = {1, fps};
    codec->framerate = {fps, 1};
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->gop_size = fps;
    codec->bit_rate = 200000;
    // Has to be set before the encoder opens, since that is when it decides where its headers go.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec, encoder, nullptr) < 0) {
      why = "cannot open the encoder";
      break;
    }
    avcodec_parameters_from_context(stream->codecpar, codec);
    stream->time_base = codec->time_base;
    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
      why = "cannot write " + path;
      break;
    }
    if (avformat_write_header(out, nullptr) < 0) {
      why = "cannot write the header";
      break;
    }
    frame->format = codec->pix_fmt;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) < 0) {
      why = "out of memory";
      break;
    }
    scale = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P,
                           SWS_BILINEAR, nullptr, nullptr, nullptr);
    bool written = true;
    for (std::size_t i = 0; i < frames.size() && written; ++i) {
      // The encoder may still hold a reference to the last picture's buffer, so the frame gets its
      // own copy before being overwritten.
      av_frame_make_writable(frame);
      const std::uint8_t* planes[1] = {frames[i].data()};
      int strides[1] = {width * 4};
      sws_scale(scale, planes, strides, 0, height, frame->data, frame->linesize);
      frame->pts = static_cast<std::int64_t>(i);
      written = drain(false);
    }
    // The encoder can keep pictures back, so it is flushed before the trailer closes the clip.
    if (!written || !drain(true)) {
      why = "encoding failed";
      break;
    }
    av_write_trailer(out);
    ok = true;
  } while (false);
  sws_freeContext(scale);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&codec);
  // Freeing the context does not close the file, so that is done first.
  if (out && out->pb) avio_closep(&out->pb);
  avformat_free_context(out);
  return ok || fail(why);
}

}  // namespace ringshot::platform
