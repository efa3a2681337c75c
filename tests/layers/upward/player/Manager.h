#pragma once
#include "playback/Thread.h"
