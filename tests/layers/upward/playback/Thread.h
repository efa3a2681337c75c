#pragma once
#include "player/Manager.h"
