#pragma once

#include "raid/StoreLibApi.h"

namespace storelib {

// A command block for one operation of a controller, with its data buffer.
inline _SL_LIB_CMD_PARAM_T commandFor(Command c, uint32_t ctrlId, void* data, uint32_t size)
{
    _SL_LIB_CMD_PARAM_T block {};
    block.cmdType = c.type;
    block.cmd = c.cmd;
    block.ctrlId = ctrlId;
    block.pData = data;
    block.dataSize = size;
    return block;
}

}  // namespace storelib
