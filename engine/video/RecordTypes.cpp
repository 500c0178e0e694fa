/*
 * Registers the recording types for queued signal connections.
 */
#include "engine/video/RecordTypes.h"

#include <cstdint>

void registerRecordMetaTypes()
{
    qRegisterMetaType<RecordFile>("RecordFile");
    qRegisterMetaType<int64_t>("int64_t");
}
