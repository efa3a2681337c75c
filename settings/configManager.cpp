#include "settings/configManager.h"
