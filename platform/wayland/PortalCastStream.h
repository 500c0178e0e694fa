// The PipeWire side of one screen cast: its own thread loop, the connection
// made from the portal's file descriptor, and the stream of the monitor's
// node. Frames and cursor metadata go to the owning PortalScreenCast on the
// stream's thread.
#pragma once

#include <cstdint>

class PortalScreenCast;
struct PortalStream;

// Connects to `node` through `fd` (taken over, closed on failure too). With
// `cursorMeta` the stream asks for cursor metadata with bitmaps of up to
// 384 x 384 pixels. Null on failure, logged.
PortalStream *createPortalStream(PortalScreenCast *owner, int fd, uint32_t node, bool cursorMeta);
void destroyPortalStream(PortalStream *stream);
void setPortalStreamActive(PortalStream *stream, bool active);
// The stream has ended or failed; a new cast is needed.
bool portalStreamFailed(const PortalStream *stream);

// Holder for unique_ptr.
struct PortalStreamDeleter
{
    void operator()(PortalStream *stream) const { destroyPortalStream(stream); }
};
