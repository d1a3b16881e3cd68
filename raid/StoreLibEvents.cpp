/*
 * Turns one raw event detail into a DecodedEvent. The locale name is settled first, because it
 * decides whether the argument area is read as a drive's, as a volume's or not at all. The
 * argument type then selects the offsets inside that area, and fields it gives no place for keep
 * their defaults.
 */
#include "raid/StoreLibEvents.h"

#include "raid/StoreLibApi.h"
#include "raid/StoreLibRecords.h"

namespace storelib {

std::string eventLocaleName(uint16_t locale, uint32_t code)
{
    switch (locale) {
    case 0x0001:
        return "LD_EVENT";
    case 0x0002:
        return "PD_EVENT";
    case 0x0004:
        return "ENCLOSURE_EVENT";
    case 0x0008:
        return "BBU_EVENT";
    case 0x0010:
        return "SAS_EVENT";
    case 0x0020:
        return "CTRL_EVENT";
    case 0x0040:
        return "CONFIG_CHNG_EVENT";
    case 0x0080:
        return "CLUSTER_EVENT";
    case 0xFFFF:
        return "ALL_EVENT";
    }
    // The locale is compared as a whole value, not bit by bit, so a combination such as 0x0003
    // matches no case above and the code decides.
    switch (code) {
    case 0x004F:
    case 0x008A:
    case 0x008B:
        return "LD_EVENT";
    case 0x0076:
    case 0x0084:
    case 0x0085:
    case 0x0086:
    case 0x0087:
    case 0x0088:
    case 0x0089:
    case 0x00F4:
    case 0x00F5:
    case 0x0106:
    case 0x0120:
    case 0x0121:
    case 0x012A:
    case 0x014D:
    case 0x014E:
    case 0x0188:
    case 0x0189:
    case 0x021F:
    case 0x0220:
        return "PD_EVENT";
    case 0x000B:
    case 0x0143:
    case 0x0144:
    case 0x0145:
    case 0x0146:
        return "CTRL_EVENT";
    case 0x0002:
        return "BBU_EVENT";
    case 0x00E7:
    case 0x00E8:
        return "CONFIG_CHNG_EVENT";
    }
    return "";
}

DecodedEvent decodeEventDetail(const uint8_t* detail)
{
    DecodedEvent event;
    event.code = get<uint32_t>(detail, detailCode);
    event.locale = eventLocaleName(get<uint16_t>(detail, detailLocale), event.code);
    auto eventClass = static_cast<int8_t>(detail[detailClass]);
    // Class -2 becomes 0 and class 4 becomes 6, which leaves 7 free to mark any value outside the
    // range.
    event.eventClass = eventClass >= -2 && eventClass <= 4 ? static_cast<uint32_t>(eventClass + 2) : 7;
    event.argType = detail[detailArgType];
    const uint8_t* args = detail + detailArgs;
    if (event.locale == "PD_EVENT") {
        ArgumentPlaces places = drivePlaces(event.argType);
        if (places.device < 0) {
            event.argumentIgnored = true;
        } else {
            // Type 15, for example, has its device id at 0, slot at 3 and new state at 8. Each row
            // of drivePlaces with a device offset also has a slot offset, so only the state is
            // tested; a new row must keep to that.
            event.deviceId = get<uint16_t>(args, static_cast<size_t>(places.device));
            event.pdSlot = args[places.slot];
            if (places.state >= 0)
                event.newState = get<uint32_t>(args, static_cast<size_t>(places.state));
        }
    } else if (event.locale == "LD_EVENT") {
        ArgumentPlaces places = volumePlaces(event.argType);
        if (places.device < 0) {
            event.argumentIgnored = true;
        } else {
            event.ldTargetId = get<uint16_t>(args, static_cast<size_t>(places.device));
            if (places.state >= 0)
                event.newState = get<uint32_t>(args, static_cast<size_t>(places.state));
        }
    }
    event.description = fieldText(detail + detailDescription, detailDescriptionSize);
    return event;
}

}  // namespace storelib
