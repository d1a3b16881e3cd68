/*
 * Sorts event ids into groups 1 to 5, by which sendTestEventWithEventId picks the generator of a
 * test event; an id not listed gives -1, which is reported there as invalid.
 */
#include "channel/tyxPipeChannel.h"

int getEventType(int eventId)
{
    switch (eventId) {
    case 708:
        return 1;
    case 356:
    case 359:
    case 360:
    case 434:
    case 435:
        return 2;
    case 678:
    case 680:
        return 3;
    case 383:
    case 384:
    case 385:
    case 386:
    case 388:
    case 390:
        return 4;
    case 397:
    case 398:
    case 538:
    case 539:
    case 540:
    case 681:
    case 683:
    case 1179:
    case 1180:
    case 1181:
    case 1182:
    case 1183:
        return 5;
    default:
        return -1;
    }
}
