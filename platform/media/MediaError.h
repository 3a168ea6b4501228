// The error the media players raise when no player can be made.
#pragma once

#include "platform/rtl/Exceptions.h"

// Raised when a player cannot be made: the media framework or its playing element is
// missing.
LARK_DECLARE_EXCEPTION(EMediaError, Exception);
