#pragma once
// What a live source watches of its interface beside the frames, read from sysfs: the link's
// speed when a run starts, the receive error counters as what happened since the last look
// (once a timer second), and whether the link is up, down or gone.

#include <cstdint>
#include <string>
#include <string_view>

#include "capture/error_deltas.h"
#include "capture/interfaces.h"

class InterfaceWatch {
  public:
    void Watch(std::string_view iface, std::string_view sysfsRoot = SysfsNetRoot);

    // A run starts: errors counted before it are not the run's. The link's speed in Mbit/s,
    // 0 when the interface does not tell.
    int64_t BeginRun();
    // Once a timer second: the errors since the last look; the state is read anew.
    ErrorDeltas Step();
    InterfaceState State() const { return state_; }

  private:
    std::string iface_;
    std::string sysfsRoot_ = std::string(SysfsNetRoot);
    ErrorDeltaState errors_{};
    InterfaceState state_ = InterfaceState::Up;
};
