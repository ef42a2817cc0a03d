// ReplayGain tags of an MP3 file: ID3v2 TXXX frames REPLAYGAIN_TRACK_GAIN
// ("-6.52 dB"), REPLAYGAIN_TRACK_PEAK ("0.988547") and the album's pair,
// as ReplayGain 2.0 taggers write them; an APE tag's items of the same
// names count as well.
#pragma once

#include <QString>

#include <optional>

namespace prepare {

struct GainTags {
  std::optional<double> trackGain;  // dB
  std::optional<double> trackPeak;  // 1.0 at full scale
  std::optional<double> albumGain;
  std::optional<double> albumPeak;
  bool empty() const { return !trackGain && !albumGain; }
};

// True when the file's ID3v2 or APE tag holds a ReplayGain gain. The file
// is only read.
bool carriesGainTags(const QByteArray& localPath);

// The start of a copy that carries `tags`: the source's leading ID3v2 tag
// with `tags` in place of its ReplayGain items (a new tag when it has
// none), and how many bytes at the start of the source it stands for; the
// rest of the source follows it unchanged. Nothing when the source's tags
// need writing in place (an APE tag with gain items of its own).
struct TagHead {
  QByteArray bytes;
  qint64 replaces = 0;
};
std::optional<TagHead> gainTagHead(const QByteArray& localSource, const GainTags& tags);

// Writes `tags` into the file at `path` (a copy being made), replacing
// any ReplayGain items it held; its other tags are kept as they are.
// False, with `error`, when the file cannot be written.
bool writeGainTags(const QString& path, const GainTags& tags, QString& error);

// "-6.52 dB" and "0.988547", as the tags hold them.
QString gainText(double gain);
QString peakText(double peak);

}  // namespace prepare
