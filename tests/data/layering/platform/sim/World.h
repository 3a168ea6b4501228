#pragma once
#include "platform/rtl/Types.h"
#include "platform/win/WinTypes.h"
