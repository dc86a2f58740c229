/*
 * Keeps checkpoints in a map ordered by frame and holds them to a byte budget through one spacing,
 * which only grows. Wants tests a candidate against it, Add stores and thins, and PlanFor raises
 * it early from the packed sizes Add has counted.
 */
#include "core/CheckpointStore.h"

#include <algorithm>
#include <utility>

namespace tvr {

TCheckpointStore::TCheckpointStore(int64_t budgetBytes, int64_t minSpacing)
    : FBudget(std::max<int64_t>(budgetBytes, 0)), FSpacing(std::max<int64_t>(minSpacing, 1)) {}

// With 1000 bytes held each, a budget of 100000 and a totalCost of 1000000, the spacing becomes
// 12500: 80 checkpoints, 80000 bytes.
void TCheckpointStore::PlanFor(int64_t totalCost) {
  if (FAdded == 0 || FBudget == 0) return;
  const int64_t each = FPackedSeen / FAdded + kOverhead;
  // A quarter to spare: pictures late in a recording may pack worse than
  // the first ones, and thinning costs the builder the checkpoints it drops.
  const int64_t wanted = static_cast<int64_t>(static_cast<double>(totalCost) * double(each) / double(FBudget) * 1.25);
  FSpacing = std::max(FSpacing, wanted);
}

bool TCheckpointStore::Wants(int64_t costThrough, int64_t keyBase) const {
  int64_t base = std::max<int64_t>(keyBase, 0);
  // Measures from the last frame held, so candidates must come in timeline order.
  if (!FCheckpoints.empty()) base = std::max(base, FCheckpoints.rbegin()->second->CostThrough);
  return costThrough - base >= FSpacing;
}

void TCheckpointStore::Add(std::shared_ptr<const TCheckpoint> checkpoint) {
  const int64_t held = Held(*checkpoint);
  // Counted even when refused below, so PlanFor learns from oversized pictures too.
  FPackedSeen += static_cast<int64_t>(checkpoint->Packed.size());
  ++FAdded;
  if (held > FBudget) return;  // could never be kept
  std::shared_ptr<const TCheckpoint>& slot = FCheckpoints[checkpoint->Frame];
  if (slot) FBytes -= Held(*slot);
  slot = std::move(checkpoint);
  FBytes += held;
  Thin();
  FPeakBytes = std::max(FPeakBytes, FBytes);
}

void TCheckpointStore::Thin() {
  while (FBytes > FBudget) {
    FSpacing *= 2;
    // Costs 10, 20, 30 and 40 without key frames, at spacing 20, leave 20 and 40.
    int64_t lastKept = 0;
    for (auto it = FCheckpoints.begin(); it != FCheckpoints.end();) {
      const TCheckpoint& c = *it->second;
      if (c.CostThrough - std::max(lastKept, c.KeyBase) >= FSpacing) {
        lastKept = c.CostThrough;
        ++it;
      } else {
        // Must precede the erase, which may free c.
        FBytes -= Held(c);
        it = FCheckpoints.erase(it);
      }
    }
  }
}

std::shared_ptr<const TCheckpoint> TCheckpointStore::AtOrBefore(size_t frame) const {
  auto after = FCheckpoints.upper_bound(frame);
  if (after == FCheckpoints.begin()) return nullptr;
  return std::prev(after)->second;
}

}  // namespace tvr
