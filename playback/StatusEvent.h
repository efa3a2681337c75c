#pragma once
// The status word a worker hands to its notification target, one 16-bit word per notification,
// and the target's type. The target is always called on the GUI thread, inside the worker's
// synchronised call, while the worker waits; the pointer is only valid during that call.

#include <cstdint>
#include <functional>

// Playback thread.
constexpr uint16_t evFrame = 0x0001;        // a new picture is in the panel's screen surface
constexpr uint16_t evPlayError = 0x0002;    // an error ended playback (with evPlayFinished)
constexpr uint16_t evPlayFinished = 0x0004; // the playback loop is over
constexpr uint16_t evPlayRate = 0x0008;     // a new measured frame rate (with evFrame)
constexpr uint16_t evPlayEnded = 0x0010;    // the video played to its end (with evPlayFinished)

// Conversion thread.
constexpr uint16_t evSaved = 0x0020;           // one more thumbnail is written
constexpr uint16_t evConvertError = 0x0040;    // an error ended the job (with evConvertFinished)
constexpr uint16_t evConvertFinished = 0x0080; // the conversion loop is over
constexpr uint16_t evConvertRate = 0x0100;     // a new conversion rate (with evSaved)
constexpr uint16_t evConvertEnded = 0x0200;    // the job's frames are handled (with evConvertFinished)
constexpr uint16_t evConvertDone = 0x0400;     // the last notification after a normal end

// May be empty (unassigned): the worker then delivers nothing.
using TStatusEvent = std::function<void(uint16_t status, void* info)>;
