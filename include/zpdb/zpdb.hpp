#pragma once
// Umbrella header: the whole public API of zpdb.

// platform
#include "zpdb/platform/object_list.hpp"
#include "zpdb/platform/text.hpp"
// (end platform)

// core
// (end core)

// model
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
// (end model)

// dictionary
// (end dictionary)

// storage
// (end storage)

// import
// (end import)

// convert
// (end convert)
