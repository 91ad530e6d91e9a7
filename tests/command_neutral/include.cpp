#include "platform/windows/native_path.h"
