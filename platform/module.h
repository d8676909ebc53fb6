// Loaded modules and their resources.
//
// Every plug-in module carries its resources as a blob (platform/resblob.h) in the section "ovres".
// When the module is loaded it announces itself with PlatformAttachModule and keeps the returned
// handle; resources and the module's own file name are then found through that handle. The host
// reads a module's resources straight from its file (ReadModuleFileResources) without running any
// of its code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/resblob.h"

struct ModuleRecord;
using ModuleInstance = ModuleRecord*;

// Registers a module: its resource blob and any address inside its code (to find its file).
ModuleInstance PlatformAttachModule(const unsigned char* blob, uint32_t size, const void* addressInModule);
void PlatformDetachModule(ModuleInstance module);

// The full path of the module's file; empty when it cannot be found.
std::string ModuleFileName(ModuleInstance module);
// Tests that link a module's code into a program point the module at a file of their choosing
// (for example a folder holding a settings file). An empty path restores the real one.
void SetModuleFileNameForTesting(ModuleInstance module, const std::string& path);

// Finds a resource of the module; an empty span with a null data() when it is absent.
std::span<const uint8_t> FindModuleResource(ModuleInstance module, std::string_view type, resblob::ResName name);

// Loads string `id` into buffer (at most size - 1 characters, always terminated). Returns the number
// of characters copied; 0 (and an empty buffer) when the string is missing or size is 0.
int LoadModuleString(ModuleInstance module, uint32_t id, char* buffer, int size);

// Reads the resource blob of a module file without loading it. Returns false (with a reason) when the
// file cannot be read or is not a module.
bool ReadModuleFileResources(const std::string& path, std::vector<uint8_t>& blob, std::string& error);
