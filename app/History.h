#pragma once
// What the player remembers beside the window's settings, each in a section
// of its own in the same settings file: the recordings opened last, with
// where each was left (for the resume offer), and the voice's volume and
// mute. A damaged or foreign settings file reads as far as it is sound:
// entries that make no sense are passed over, never trusted.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace tvr {

struct TRecentFile {
  QString Path;
  int64_t PositionMs = 0;  // where it was left; 0 from the start, or watched to the end
};

class TPlayerHistory {
 public:
  static constexpr int kMaxRecent = 10;
  static constexpr int kDefaultVolume = 100;

  void Load(const QString& iniFileName);
  // Writes the sections whose contents are not the defaults, and empties
  // the recent files' section once it has been written (Clear history).
  // Throws EIniWriteError.
  void Save(const QString& iniFileName) const;

  const std::vector<TRecentFile>& Recent() const { return FRecent; }
  // Puts path first, with where it was left.
  void Remember(const QString& path, int64_t positionMs);
  // Where path was left; 0 when it is not remembered.
  int64_t PositionOf(const QString& path) const;
  void Clear() { FRecent.clear(); }

  int Volume() const { return FVolume; }  // 0 to 100
  void SetVolume(int volume);
  bool Muted() const { return FMuted; }
  void SetMuted(bool muted) { FMuted = muted; }

 private:
  std::vector<TRecentFile> FRecent;
  int FVolume = kDefaultVolume;
  bool FMuted = false;
  bool FHadRecent = false;  // the file held the recent files' section when read
};

}  // namespace tvr
