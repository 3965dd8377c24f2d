// A navigation device's voices folder, in four parts: finding devices
// (DeviceFinding.h), naming and listing voices (DeviceVoices.h), the send
// record and the repair's decisions (SendRecord.h), and writing onto the
// card with read-back (DeviceWrite.h), under the card's lock (DeviceLock.h).
#pragma once

#include "DeviceFinding.h"
#include "DeviceLock.h"
#include "DeviceVoices.h"
#include "DeviceWrite.h"
#include "SendRecord.h"
#include "UiSeams.h"
