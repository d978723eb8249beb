/*
 * Keeps one interface's error baseline and last state between calls: Watch names the interface,
 * BeginRun sets the baseline, and Step measures from there.
 */
#include "capture/interface_watch.h"

void InterfaceWatch::Watch(std::string_view iface, std::string_view sysfsRoot) {
    iface_ = iface;
    sysfsRoot_ = sysfsRoot;
    errors_ = {};
    state_ = InterfaceState::Up;
}

int64_t InterfaceWatch::BeginRun() {
    errors_ = {};
    // The result is dropped: this call only sets the baseline for Step.
    TakeErrorDeltas(errors_, ReadInterfaceErrors(iface_, sysfsRoot_));
    state_ = ReadInterfaceState(iface_, sysfsRoot_);
    return ReadLinkSpeedMbit(iface_, sysfsRoot_);
}

ErrorDeltas InterfaceWatch::Step() {
    const ErrorDeltas d = TakeErrorDeltas(errors_, ReadInterfaceErrors(iface_, sysfsRoot_));
    state_ = ReadInterfaceState(iface_, sysfsRoot_);
    return d;
}
