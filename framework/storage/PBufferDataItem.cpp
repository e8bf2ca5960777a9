/*
 * Lets a data item flatten and unflatten itself at the buffer's cursor.
 */
#include "framework/app/PDataItem.h"
#include "framework/storage/PBuffer.h"

void PBuffer::WriteDataItem(const PDataItem& item) { item.Flatten(*this); }

status_t PBuffer::ReadDataItem(PDataItem& item) { return item.Unflatten(*this); }
