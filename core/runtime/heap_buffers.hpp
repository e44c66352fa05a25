#pragma once

// Keeps the transfer buffers (up to half a megabyte each, one or two per
// running connection) in malloc's heap instead of a mapping of their own.
// glibc maps every block above 128 KiB by itself until the first one is
// freed; a thousand downloads starting together so map four thousand
// buffers, and unmap them together when they end. Each map and unmap takes
// the process's address-space lock, which the ending threads' stacks need
// at the same moment: the last segments then waited seconds for it.
//
// Process-wide and idempotent; the engine calls it when it starts.

namespace velmora {

void keep_transfer_buffers_in_heap();

}  // namespace velmora
