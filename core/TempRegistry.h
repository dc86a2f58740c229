#pragma once
// The temporary files (and folders) an unfinished output has made, removed
// when the program is interrupted (SIGINT, SIGTERM, SIGHUP) before the
// signal takes its ordinary course; and the leftovers of runs that could not
// clean up (SIGKILL, a power cut), removed by a later run.
//
// Temporary names follow one pattern, ".NAME.part-XXXXXX" beside the output,
// so that what a sweep removes can only be ours.

#include <signal.h>

#include <string>

namespace tvr {

// Holds a temporary path for as long as it lives: a signal that ends the
// program removes it (a folder with the files directly in it). Thread-safe;
// a handful can be held at once, more are not covered.
class TTempGuard {
 public:
  TTempGuard() = default;
  TTempGuard(const std::string& path, bool folder);
  ~TTempGuard() { Release(); }
  TTempGuard(const TTempGuard&) = delete;
  TTempGuard& operator=(const TTempGuard&) = delete;
  // The path is no longer ours to remove (renamed, or removed already).
  void Release();

 private:
  int FSlot = -1;
};

// Holds back SIGINT, SIGTERM and SIGHUP on this thread for as long as it
// lives: for making a temporary file and guarding it as one step, or for a
// swap of files that must not stop half way.
class TSignalsHeld {
 public:
  TSignalsHeld();
  ~TSignalsHeld();
  TSignalsHeld(const TSignalsHeld&) = delete;
  TSignalsHeld& operator=(const TSignalsHeld&) = delete;

 private:
  sigset_t FOld;  // the thread's signal mask before
};

// The name a temporary file for target's name takes in its folder, with
// mkstemp's six X at the end.
std::string TempNamePattern(const std::string& fileName);

// Whether name (no folder) is one TempNamePattern makes.
bool IsTempName(const std::string& name);

// Removes from folder the temporary files and folders of our naming that
// belong to this user and were last changed more than a day ago; what cannot
// be removed stays, silently.
void SweepStaleTemps(const std::string& folder);

}  // namespace tvr
