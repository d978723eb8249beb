#pragma once
// Shared set-up for the station tests: a fresh table and grid as the main menu leaves them,
// address helpers, and a checker of the tree's and the display order's invariants.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "harness.h"
#include "menu_state.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "ui/colours.h"

namespace stations_test {

inline StationAddress Address(uint64_t value) {
    char bytes[6];
    for (int k = 0; k < 6; ++k) bytes[k] = static_cast<char>(value >> (8 * (5 - k)));
    return StationAddress(std::string_view(bytes, 6));
}

inline StationAddress Address(std::initializer_list<uint8_t> bytes) {
    StationAddress a;
    for (uint8_t b : bytes) a.Append(static_cast<char>(b));
    return a;
}

// The table and the grid's modes as the main menu and a monitor run's set-up leave them. The
// grid draws in a scheme of the test's own, which a test may change.
class StationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StartTable(stations);
        screen.SetColours(scheme.ScreenBody);
    }

    // Stations with addresses base + 1, base + 2, ... in insertion order.
    void InsertMany(int count, uint64_t base = 0x00A0C9000000, bool seen = true) {
        for (int k = 1; k <= count; ++k) stations.InsertStation(Address(base + k), "", seen);
    }

    Screen& screen = harness::TheConsole().screen;
    ColourSchemeRecord scheme = harness::TheUi().ColourScheme;
    Stations stations;
    GridView grid{screen, scheme, stations};
    // All packets counted, of which the grid shows shares.
    int64_t totalPackets = 0;
};

struct SubtreeFacts {
    int blackHeight = 0;  // black nodes on every path from here to a missing child
    int longestPath = 0;  // nodes on the longest path from here to a missing child
};

// Walks the subtree of node, whose addresses must lie in (low, high); either bound may be
// absent (index 0 stands for no bound).
inline bool CheckSubtree(const Stations& stations, uint16_t node, uint16_t low, uint16_t high,
                         std::vector<int>& visits, SubtreeFacts& facts, std::string& fault) {
    const StationRecord* table = stations.Table;
    if (node == 0) {
        facts = {1, 0};
        return true;
    }
    if (node > stations.Count) {
        fault = "link to record " + std::to_string(node) + " beyond the station count";
        return false;
    }
    if (++visits[node] > 1) {
        fault = "record " + std::to_string(node) + " reached twice";
        return false;
    }
    const StationRecord& r = table[node];
    if (r.Address.Size() != 6) {
        fault = "record " + std::to_string(node) + " has no 6-byte address";
        return false;
    }
    if ((low != 0 && !AddressLess(table[low].Address, r.Address)) ||
        (high != 0 && !AddressLess(r.Address, table[high].Address))) {
        fault = "record " + std::to_string(node) + " out of search order";
        return false;
    }
    if (r.Red && (table[r.Left].Red || table[r.Right].Red)) {
        fault = "red record " + std::to_string(node) + " has a red child";
        return false;
    }
    SubtreeFacts left, right;
    if (!CheckSubtree(stations, r.Left, low, node, visits, left, fault)) return false;
    if (!CheckSubtree(stations, r.Right, node, high, visits, right, fault)) return false;
    if (left.blackHeight != right.blackHeight) {
        fault = "black heights differ below record " + std::to_string(node);
        return false;
    }
    facts.blackHeight = left.blackHeight + (r.Red ? 0 : 1);
    facts.longestPath = 1 + std::max(left.longestPath, right.longestPath);
    return true;
}

// Everything the table promises between two operations. longestPath, when given, receives the
// number of nodes on the longest path from the root to a missing child.
inline ::testing::AssertionResult TableIsSound(const Stations& stations,
                                               int* longestPath = nullptr) {
    const StationRecord* table = stations.Table;
    const uint16_t count = stations.Count;
    const StationRecord& head = table[0];
    if (!head.Address.Empty() || head.Red || head.Left != 0 || !head.Name.Empty() ||
        head.PacketCount != 0 || head.ByteCount != 0 || head.Percent != 0 || head.CellX != 0 ||
        head.CellY != 0 || head.DisplayOrder != 0 || head.Seen || head.Changed)
        return ::testing::AssertionFailure() << "record 0 was written";
    const uint16_t root = head.Right;
    if ((root == 0) != (count == 0))
        return ::testing::AssertionFailure() << "root " << root << " with " << count << " stations";
    if (table[root].Red) return ::testing::AssertionFailure() << "the root is red";

    std::vector<int> visits(MaxStations + 1, 0);
    SubtreeFacts facts;
    std::string fault;
    if (!CheckSubtree(stations, root, 0, 0, visits, facts, fault))
        return ::testing::AssertionFailure() << fault;
    for (uint32_t i = 1; i <= count; ++i)
        if (visits[i] != 1)
            return ::testing::AssertionFailure() << "station " << i << " is not in the tree";
    if (longestPath) *longestPath = facts.longestPath;

    std::vector<int> named(MaxStations + 1, 0);
    for (uint32_t p = 1; p <= count; ++p) {
        const uint16_t s = table[p].DisplayOrder;
        if (s < 1 || s > count || ++named[s] > 1)
            return ::testing::AssertionFailure() << "display order is no permutation at " << p;
    }
    for (uint16_t i = count + 1; i <= MaxStations; ++i)
        if (table[i].DisplayOrder != i)
            return ::testing::AssertionFailure()
                   << "DisplayOrder of free record " << i << " is " << table[i].DisplayOrder;
    return ::testing::AssertionSuccess();
}

// A station's cell is the slot of its display position less the scroll offset.
inline ::testing::AssertionResult CellsAgreeWithOrder(const Stations& stations) {
    const StationRecord* table = stations.Table;
    const uint16_t count = stations.Count;
    const int offset = count - stations.LastSlot;
    if (offset < 0) return ::testing::AssertionFailure() << "negative scroll offset " << offset;
    for (int p = 1; p <= count; ++p) {
        const StationRecord& s = table[table[p].DisplayOrder];
        const SlotPosition want = stations.SlotCell(p - offset);
        if (s.CellX != want.x || s.CellY != want.y)
            return ::testing::AssertionFailure()
                   << "display position " << p << " at (" << s.CellX << "," << s.CellY
                   << "), want (" << want.x << "," << want.y << ")";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace stations_test
