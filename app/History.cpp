#include "app/History.h"

#include <QFileInfo>
#include <algorithm>

#include "util/TvrUtils.h"

namespace tvr {

namespace {
const QString kRecentSection = QStringLiteral("Recent Files");
const QString kVoiceSection = QStringLiteral("Voice");
}  // namespace

void TPlayerHistory::Load(const QString& iniFileName) {
  FRecent.clear();
  FHadRecent = false;
  // No value read from the file holds a line break, so that default tells
  // an absent key from an empty one.
  const QString absent = QStringLiteral("\n");
  for (int n = 1; n <= kMaxRecent; ++n) {
    const QString path = ReadIniString(iniFileName, kRecentSection, QStringLiteral("File%1").arg(n), absent);
    if (path == absent) continue;
    FHadRecent = true;  // kept, so Clear history empties it
    if (path.isEmpty() ||
        std::any_of(FRecent.begin(), FRecent.end(), [&](const TRecentFile& f) { return f.Path == path; })) {
      continue;
    }
    const int64_t position = ReadIniInteger(iniFileName, kRecentSection, QStringLiteral("Position%1").arg(n), 0);
    FRecent.push_back({path, std::max<int64_t>(position, 0)});
  }
  SetVolume(ReadIniInteger(iniFileName, kVoiceSection, QStringLiteral("Volume"), kDefaultVolume));
  FMuted = ReadIniInteger(iniFileName, kVoiceSection, QStringLiteral("Muted"), 0) != 0;
}

void TPlayerHistory::Save(const QString& iniFileName) const {
  if (!FRecent.empty() || FHadRecent) {
    // Only the slots in use are written; the others, from a shorter list or
    // an older file that kept all ten, are taken out.
    QList<QPair<QString, QString>> values;
    int used = 0;
    for (const TRecentFile& f : FRecent) {
      // A path that cannot be one line is not remembered.
      if (f.Path.contains('\n') || f.Path.contains('\r') || used == kMaxRecent) continue;
      ++used;
      values.append({QStringLiteral("File%1").arg(used), f.Path});
      values.append({QStringLiteral("Position%1").arg(used), QString::number(f.PositionMs)});
    }
    QStringList unused;
    for (int n = used + 1; n <= kMaxRecent; ++n) {
      unused << QStringLiteral("File%1").arg(n) << QStringLiteral("Position%1").arg(n);
    }
    WriteIniStrings(iniFileName, kRecentSection, values, unused);
  }
  if (FVolume != kDefaultVolume || FMuted ||
      ReadIniString(iniFileName, kVoiceSection, QStringLiteral("Volume"), QString()) != QString()) {
    WriteIniStrings(iniFileName, kVoiceSection,
                    {{QStringLiteral("Volume"), QString::number(FVolume)},
                     {QStringLiteral("Muted"), FMuted ? QStringLiteral("1") : QStringLiteral("0")}});
  }
}

void TPlayerHistory::Remember(const QString& path, int64_t positionMs) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  FRecent.erase(
      std::remove_if(FRecent.begin(), FRecent.end(), [&](const TRecentFile& f) { return f.Path == absolute; }),
      FRecent.end());
  FRecent.insert(FRecent.begin(), {absolute, std::max<int64_t>(positionMs, 0)});
  if (FRecent.size() > size_t(kMaxRecent)) FRecent.resize(kMaxRecent);
}

int64_t TPlayerHistory::PositionOf(const QString& path) const {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  for (const TRecentFile& f : FRecent) {
    if (f.Path == absolute) return f.PositionMs;
  }
  return 0;
}

void TPlayerHistory::SetVolume(int volume) { FVolume = std::clamp(volume, 0, 100); }

}  // namespace tvr
