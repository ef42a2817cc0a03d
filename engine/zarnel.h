// The engine's C interface: eighteen exports with C linkage, plus the
// zarnel_-prefixed helpers offered to hosts. Only 32-bit integers, handles
// and zero-terminated 8-bit strings cross this boundary, and the PCM that
// zarnel_decode_pcm hands to its caller's function.
#ifndef ZARNEL_H
#define ZARNEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZARNEL_EXPORT __attribute__((visibility("default")))

// Window and device-context handles are opaque pointer-sized values.
typedef intptr_t ZarnelWindow;
typedef intptr_t ZarnelDC;
typedef uint32_t ZarnelColour;  // 0x00BBGGRR

ZARNEL_EXPORT intptr_t initmp3(ZarnelWindow window);
ZARNEL_EXPORT int32_t openmp3(const char* path);
ZARNEL_EXPORT int32_t closemp3(int32_t handle);
ZARNEL_EXPORT int32_t playmp3(int32_t handle);
ZARNEL_EXPORT int32_t stopmp3(int32_t handle);
ZARNEL_EXPORT int32_t statusmp3(char* buffer);
ZARNEL_EXPORT int32_t infomp3(char* buffer);
ZARNEL_EXPORT int32_t positionmp3(int32_t handle, char* buffer);
ZARNEL_EXPORT int32_t positiondecode(int32_t unused, char* buffer);
ZARNEL_EXPORT int32_t forwardmp3(int32_t handle);
ZARNEL_EXPORT int32_t reversemp3(int32_t handle);
ZARNEL_EXPORT int32_t setvolumemp3(int32_t left, int32_t right);

// The displays: a level meter or a spectrum in a rectangle of `dc` (one of
// the two at a time), and karaoke lyrics in the area from (0, 0) of `dc`.
ZARNEL_EXPORT int32_t volumemeter(ZarnelDC dc, int32_t left, int32_t top, int32_t width, int32_t height,
                                  ZarnelColour colour);
ZARNEL_EXPORT int32_t vmstop(void);
ZARNEL_EXPORT int32_t equalizer(ZarnelDC dc, int32_t left, int32_t top, int32_t width, int32_t height,
                                ZarnelColour colour);
ZARNEL_EXPORT int32_t eqstop(void);
ZARNEL_EXPORT int32_t init_kok(ZarnelDC dc, int32_t width, int32_t height, const char* path,
                               ZarnelColour background, ZarnelColour text, ZarnelColour highlight,
                               int32_t font_height);
ZARNEL_EXPORT int32_t reaffiche_kok(void);

// Decodes `input` exactly as a playback's decode thread would and writes
// the PCM that would enter the pipe to `output` ("-": standard output),
// with no loudness gain: what the file itself holds.
// Runs beside a playback and beside other decodes, on any thread.
// 0 success, 1 input not readable, 2 no playable stream, 4 output not
// writable.
ZARNEL_EXPORT int32_t zarnel_decode_file(const char* input, const char* output);

// Decodes `input` as zarnel_decode_file does and hands the same PCM to
// `take`, block by block: `frames` sample frames of `channels` interleaved
// signed 16-bit samples at `rate` Hz, valid during the call; `take`
// returns 0 to go on, anything else to stop the decode there. For a tool
// that measures the sound (its loudness) without a file between. Runs
// beside a playback and beside other decodes, on any thread; `take` is
// called on the caller's thread. 0 success, 1 input not readable, 2 no
// playable stream, 3 stopped by `take`.
typedef int32_t (*ZarnelPcmTaker)(void* context, const int16_t* samples, int32_t frames, int32_t channels,
                                  int32_t rate);
ZARNEL_EXPORT int32_t zarnel_decode_pcm(const char* input, ZarnelPcmTaker take, void* context);

// Writes into `buffer` (255 bytes) the information string infomp3 would
// give once `path` were opened, without opening it as the engine's file:
// the open file and a playback go on untouched, and checks of several
// files may run at once. Returns 1, or 0 (buffer untouched) when the file
// cannot be read or holds no playable stream. Shows no message.
ZARNEL_EXPORT int32_t zarnel_file_information(const char* path, char* buffer);

// Moves the playback to the frame that holds `milliseconds` from the start
// of the stream, as a wind does (the device's queue and the pipe are
// emptied, the position jumps there): at once while playing or paused,
// at the start of the next playback while stopped. A time past the end
// ends the playback as the end of the stream does. Returns 1 when the
// request was taken, 0 without a file, with a negative time, or while a
// stop is in progress. Call it from the host's thread, like the exports.
ZARNEL_EXPORT int32_t zarnel_seek(int32_t milliseconds);

// Gapless playback: queues the file at `path` to follow the one playing.
// When the playing file ends, the decode thread runs from its last frame
// straight into the first of the queued one, on the same device, without
// draining or reopening it; positionmp3, infomp3 and the length switch to
// the new file when its first sample is heard, and zarnel_queue_switches
// counts up then. A file queued before replaces the last; a null path
// empties the queue. A stop, closemp3 or openmp3 empties it too, and a
// stop, wind or seek before the switch is heard acts on the file being
// heard. A queued file that holds no stream the open device can play (none
// at all, or another sampling rate or channel count) is passed over: the
// playing file then ends as it would have, and the host opens the next
// itself. Returns 1 when queued, 0 when nothing plays (or a stop is in
// progress) or the file cannot be opened. Call it from the host's thread.
ZARNEL_EXPORT int32_t zarnel_queue_next(const char* path);
// Switches into a queued file heard since the library was loaded: a host
// that queues compares it with its last reading to learn that the next
// file has begun (a track that ends without a switch stops as before).
ZARNEL_EXPORT int32_t zarnel_queue_switches(void);
// 1 while a queued file waits for the decode thread, 0 once it has been
// taken (the decoder runs ahead of the sound by seconds, so a host that
// queues the file after it as soon as this reads 0 keeps short tracks
// joined too) or passed over, or when nothing is queued.
ZARNEL_EXPORT int32_t zarnel_queue_waiting(void);

// Where the last playback stood, in milliseconds from the start of the
// stream, when its sound device was lost (its sound server went away) and
// the playback ended there, as at the end of the stream; -1 while a
// playback runs, and after one that ended by itself or by a stop. The
// eighteen exports see such a playback end as any other.
ZARNEL_EXPORT int32_t zarnel_device_lost(void);

// 1 when the sound device ZARNEL_AUDIO chooses can be opened now, else 0;
// shows nothing. A host that waits for its sound server asks this before
// playmp3, which would show its box when the device does not open. It
// returns within about 50 ms whatever the server does: the device is
// tried on a thread of its own, and an answer not there in time is 0 (or
// the last answer of the past few seconds). playmp3 does not wait for a
// sound server either: one that never answers loses the device after a
// few seconds, as one that goes away does (zarnel_device_lost).
ZARNEL_EXPORT int32_t zarnel_device_available(void);

// Names what plays for the desktop's sound mixer: the track's title and
// artist, UTF-8 (null or empty when not known), shown by the sound server
// as "Artist - Title" for the device opened next and for the one open now.
// A host sets it at each start and when a queued file is heard. Returns 1.
ZARNEL_EXPORT int32_t zarnel_set_media_name(const char* title, const char* artist);

// Loudness levelling: playback applies the gain of the file's ReplayGain
// tags (REPLAYGAIN_TRACK_GAIN, _TRACK_PEAK, _ALBUM_GAIN, _ALBUM_PEAK, in
// ID3v2 TXXX frames or APE items), no more than its peak allows, so that
// nothing clips. `mode`: 0 off (as the engine starts), 1 the track's gain,
// 2 the album's, 3 automatic: the album's for a file that plays as part
// of an album in order, the track's otherwise. A file tagged with one kind
// of gain only gets that one in any mode. `album_in_order` is automatic
// mode's hint: it is taken by each file opened or queued after the call
// (so a host sets it before openmp3 and before zarnel_queue_next), while
// the mode applies at once to what is decoded next, heard once the few
// seconds the pipe and the device hold have played. A file without gain
// tags plays exactly as with levelling off. Returns 1; 0 (nothing
// changed) for an unknown mode.
ZARNEL_EXPORT int32_t zarnel_set_replaygain(int32_t mode, int32_t album_in_order);

// Device contexts for hosts: a pixel surface of the given size (white,
// black pen, white brush, black text on opaque white) that the displays
// draw into. 0 when the size is not positive or the surface cannot be
// made (no memory, or no Cairo library on the system).
ZARNEL_EXPORT ZarnelDC zarnel_dc_create(int32_t width, int32_t height);
// Copies up to `capacity` pixels, row by row, as 0x00BBGGRR colours into
// `pixels`; returns the count copied (0 for an unknown context).
ZARNEL_EXPORT int32_t zarnel_dc_read_pixels(ZarnelDC dc, ZarnelColour* pixels, int32_t capacity);
// The colour behind text and one bits of pattern brushes; returns the
// previous one.
ZARNEL_EXPORT ZarnelColour zarnel_dc_set_background_colour(ZarnelDC dc, ZarnelColour colour);
// 1: text leaves its background as it is; 2: text fills its cell with the
// background colour. Returns the previous mode (0 for an unknown context).
ZARNEL_EXPORT int32_t zarnel_dc_set_background_mode(ZarnelDC dc, int32_t mode);
// Releases the host's handle; a display still drawing into the context
// keeps it until it ends. 1 when the handle named a context.
ZARNEL_EXPORT int32_t zarnel_dc_release(ZarnelDC dc);

// Message boxes raised by the engine go to this hook when one is set
// (a Qt host shows them in its own dialogs); otherwise the platform
// default applies. The hook returns the button pressed (1 = OK).
typedef int32_t (*ZarnelMessageHook)(const char* text, const char* caption, int32_t flags);
ZARNEL_EXPORT void zarnel_set_message_hook(ZarnelMessageHook hook);

#ifdef __cplusplus
}
#endif

#endif
