#pragma once
// Umbrella header: the whole public API of zpdb.
#include "zpdb/platform/object_list.hpp"
#include "zpdb/platform/text.hpp"
