// The decoder's front, all that the engine and the tools use of it: one
// Decoder object per stream being decoded, owned by whoever decodes it (the
// engine's playback, an offline decode, a check of a file), so that any
// number of them decode side by side. Through it the owner sets the input,
// resets for a playback, takes frames through the frame search and decodes
// them into a sink it passes, or only feeds their main data to the bit
// reservoir before a jump's target. The stages keep their state in the
// object's records, which the front hands to them; the front allocates
// nothing.
//
// The plain types the front speaks in come with it: FrameHeader and the
// stream tables (frame_header.h), the frame search's own state for a
// search on another thread (frame_sync.h), the tags' layout and the VBR
// header (stream_layout.h), the encoder's padding to trim (sample_trim.h),
// and the sink (pcm_sink.h).
#pragma once

#include <cstdint>

#include "decoder/bitstream.h"
#include "decoder/frame_header.h"
#include "decoder/frame_sync.h"
#include "decoder/layer3_state.h"
#include "decoder/pcm_output.h"
#include "decoder/pcm_sink.h"
#include "decoder/sample_trim.h"
#include "decoder/stream_layout.h"
#include "decoder/synthesis.h"

namespace platform {
class File;
}

namespace decoder {

// The decoder's start-up routine: fills the constant tables every Decoder
// reads. Runs them once however many threads call it.
void init_decoder_tables();

class Decoder {
 public:
  // The input file, the header store and the main-data ring.
  Bitstream bitstream;
  // The stream's frame search.
  FrameSync frame_sync;
  // What the Layer III stages keep from frame to frame and hand on.
  Layer3State layer3;
  // The synthesis input and the PCM block.
  PcmOutput pcm_output;
  // The synthesis filter bank's history.
  SynthesisState synthesis;

  // The file the frame search and the stages read; nullptr for none.
  void set_input(platform::File* file) { bitstream.file = file; }
  platform::File* input() const { return bitstream.file; }

  // The state a playback starts from: empty reservoir, cleared overlap,
  // subband samples and synthesis history, no output channels yet.
  void reset_for_playback();

  // The frame search, on the input file (frame_sync.h tells how it finds
  // frames). Takes the first frame of the audio in [audio_start,
  // audio_end) as a file is opened, as next_frame takes it: kEndOfFile
  // when the audio holds no frame, or none within kSearchLimit bytes.
  int open_frame_sync(FrameHeader& header, int64_t audio_start, int64_t audio_end);

  // Starts the search afresh at the start of the audio, format unknown.
  void start_frame_sync(int64_t audio_start, int64_t audio_end);

  // Places the search at `offset`, keeping the format: with `known_frame`,
  // a frame taken before is there and is taken as it is.
  void place_frame_sync(int64_t offset, bool known_frame);

  // Takes the next frame: kOk with the file right after its four header
  // bytes, kEndOfFile or kReadError.
  int next_frame(FrameHeader& header);

  // The header of the frame at `offset` (one taken before); false when no
  // playable header is there.
  bool frame_header_at(int64_t offset, FrameHeader& header);

  // Where the frame next_frame last took starts, and where the one after
  // it should start.
  int64_t taken_frame_offset() const { return frame_sync.frame_offset; }
  int64_t next_frame_offset() const { return frame_sync.next_offset; }

  // The search as it stands, for carrying it on elsewhere (with a file of
  // its own) through next_frame_of.
  FrameSync frame_search() const { return frame_sync; }

  // The VBR header before the stream's first frame, just after
  // open_frame_sync took that frame, and whether its frame count agrees
  // with the file whose audio ends at `audio_end` (sample_trim.h).
  VbrHeader leading_vbr_header() const;
  bool leading_vbr_count_agrees(const FrameHeader& first, int64_t audio_end) const;

  // Decodes the frame next_frame just took (the file stands after its
  // header): its CRC word is skipped, a damaged frame comes out as silence
  // of its length. Each block of PCM goes to `sink`, the first one
  // starting at decoded sample `first_sample` of the stream. Returns the
  // layer decoder's result (0).
  int decode_frame(const FrameHeader& header, int64_t first_sample, PcmSink& sink);

  // Decodes the frame as decode_frame does but hands no PCM on: decoding
  // the frames before a jump's target brings the reservoir, the overlap
  // and the synthesis history to where playing them would have.
  void decode_frame_unheard(const FrameHeader& header);

  // What the frames decoded since the last call have to tell the host
  // (a Layer II frame whose rates no allocation table covers), or
  // nullptr. The library writes to none of its host's streams: the owner
  // passes the text on. A text is told once per playback, not per frame.
  const char* take_notice();

 private:
  // The bit reservoir holds nothing the next frame may refer back to.
  void request_resync();

  const char* told_notice_ = nullptr;
};

// Main data bytes a frame adds to the Layer III bit reservoir (0 for
// Layers I and II), and the most a frame of its kind may reach back for.
int32_t main_data_bytes(const FrameHeader& header);
int32_t max_main_data_begin(const FrameHeader& header);

}  // namespace decoder
