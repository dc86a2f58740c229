#pragma once
// The sessions the text tests read: a terminal-like screen (light text on
// dark, as OCR does not like it) where a command is typed letter by letter,
// a Korean line appears, and a key frame brings a path, spaced-out letters
// and FTS syntax characters.

#include <string>

#include "text/TextRecording.h"

namespace tvr::test {

struct TSessionTimes {
  int64_t TypedFrom = 0;  // the first letter of the command
  int64_t WordShown = 0;  // "zephyrine" whole on screen
  int64_t KoreanShown = 0;
  int64_t SecondScreen = 0;  // the key frame
  int64_t Cleared = 0;       // the screen wiped
  int64_t End = 0;
};

inline TSessionTimes MakeSession(TTextRecording& rec) {
  TSessionTimes t;
  const std::vector<TTextItem> prompt = {{"$ ls", 8, 20}};
  rec.Show(prompt, 1500);
  t.TypedFrom = rec.NowMs();
  const TTextItem command{"echo zephyrine quokka", 8, 44};
  rec.Type(prompt, command, 60);
  t.WordShown = t.TypedFrom + 60 * 13;
  std::vector<TTextItem> first = prompt;
  first.push_back(command);
  rec.Show(first, 2000);
  t.KoreanShown = rec.NowMs();
  first.push_back({QString::fromUtf8("바다거북이 헤엄친다"), 8, 68, true});
  rec.Show(first, 1500);
  t.SecondScreen = rec.NowMs();
  rec.Show({{"cat /home/user/invoice_2291_final.txt", 8, 20},
            {"QUICK brown", 8, 44, false, 8},
            {QString::fromUtf8("바 다 거 북 이"), 8, 68, true, 6},
            {"cost-plus * rate", 8, 92}},
           2000, true);
  t.Cleared = rec.NowMs();
  rec.Show({}, 500);
  t.End = rec.NowMs();
  return t;
}

inline TTextRecording SessionRecording() { return TTextRecording(480, 104, QColor(24, 26, 30), QColor(225, 225, 220)); }

}  // namespace tvr::test
