/*
 * Maps ID3v1 genre numbers to names through a 116-entry table indexed directly by number. Numbers
 * outside 0 to 255 fail the call with an invalid-argument error.
 */
#include "control/genre_names.h"

#include <array>

#include "control/call_failure.h"

namespace pemraxctl {

namespace {
// The position in this list is the genre number, so order matters: "Blues" is 0, "Jazz" is 8 and
// "Folklore" is 115.
constexpr std::array<std::string_view, 116> kGenreNames = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambiant", "Trip-Hop",
    "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
    "Sound Clip", "Gospel", "Noise", "Alt. Rock", "Bass", "Soul", "Punk", "Space", "Meditative",
    "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
    "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta",
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka",
    "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk/Rock", "National Folk", "Swing",
    "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock",
    "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus",
    "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata",
    "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore",
};
}  // namespace

std::string_view genre_name(int16_t genre) {
  // Accepts the range a one-byte genre field can hold; 256 and -1 fail, even though int16 can
  // represent them.
  if (genre < 0 || genre > 255) fail(pemrax::kErrorInvalidArgument);
  // Numbers 116 to 255 get an empty name rather than an error; for example, 8 returns "Jazz" and
  // 200 returns "".
  return static_cast<size_t>(genre) < kGenreNames.size() ? kGenreNames[static_cast<size_t>(genre)] : "";
}

}  // namespace pemraxctl
