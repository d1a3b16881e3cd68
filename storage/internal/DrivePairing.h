#pragma once

#include <cstddef>
#include <vector>

#include "storage/tyxStorageInventory.h"

namespace tyx::storage {

// What a previous drive does when every found drive at its place is taken.
enum class WhenAllTaken { staysUnpaired, takesFirstMatch };

// Which found drive each previous drive pairs with (-1: none); taken gets
// which found drives some previous drive took. Places need not be unique
// (slot numbers repeat across enclosures, a port multiplier puts two drives
// behind one port, locations may all be unknown), so a found drive pairs in
// rounds: first each previous drive with a place takes the first untaken
// match with its own serial number, then each one left the first untaken
// match at all, and with takesFirstMatch each one still left its first
// match, taken or not.
template <class HasPlace, class SamePlace>
std::vector<long> pairDrives(const std::vector<tyxDiskInfo>& previous, const std::vector<tyxDiskInfo>& found,
    HasPlace hasPlace, SamePlace samePlace, WhenAllTaken whenAllTaken, std::vector<bool>& taken)
{
    std::vector<long> match(previous.size(), -1);
    taken.assign(found.size(), false);
    enum class Round { sameSerial, untaken, any };
    for (Round round : { Round::sameSerial, Round::untaken, Round::any }) {
        if (round == Round::any && whenAllTaken == WhenAllTaken::staysUnpaired)
            break;
        for (size_t i = 0; i < previous.size(); ++i) {
            if (match[i] >= 0 || !hasPlace(previous[i]))
                continue;
            for (size_t j = 0; j < found.size(); ++j) {
                if ((round != Round::any && taken[j]) || !samePlace(previous[i], found[j]))
                    continue;
                if (round == Round::sameSerial && found[j].getSerialNumber() != previous[i].getSerialNumber())
                    continue;
                match[i] = static_cast<long>(j);
                taken[j] = true;
                break;
            }
        }
    }
    return match;
}

}  // namespace tyx::storage
