#pragma once
// What a real source has to tell the user beyond row 1's nine columns: libpcap's own words for
// a file it cannot read, the frames of other link types it left out. The source writes it on
// the thread it runs on; the monitor reads it at its ticks. Nothing is allocated.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

class SourceNotice {
  public:
    static constexpr std::size_t Capacity = 120;

    // Empty: nothing to say. A text longer than Capacity keeps its start.
    void Set(std::string_view text) {
        if (text.size() > Capacity) text = text.substr(0, Capacity);
        std::lock_guard<std::mutex> lock(mutex_);
        if (text == std::string_view(text_, length_)) return;
        if (!text.empty()) std::memcpy(text_, text.data(), text.size());
        length_ = text.size();
        ++version_;
    }

    // The text into out when it changed since the version in seen (which then follows it);
    // false when it did not.
    bool TakeIfChanged(uint32_t& seen, char (&out)[Capacity], std::size_t& length) const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (seen == version_) return false;
        seen = version_;
        if (length_ != 0) std::memcpy(out, text_, length_);
        length = length_;
        return true;
    }

  private:
    mutable std::mutex mutex_;
    char text_[Capacity] = {};
    std::size_t length_ = 0;
    uint32_t version_ = 0;
};
