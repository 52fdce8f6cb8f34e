#pragma once
// Umbrella header: the whole public API of zpdb.

// platform
#include "zpdb/platform/compiler_init.hpp"
#include "zpdb/platform/data_dir.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/label_stream.hpp"
#include "zpdb/platform/line_reader.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/narrow_text.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/object_list.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/registry.hpp"
#include "zpdb/platform/reserved_words.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/platform/text.hpp"
#include "zpdb/platform/text_utils.hpp"
// (end platform)

// core
#include "zpdb/core/chart_lists.hpp"
#include "zpdb/core/identifiers.hpp"
#include "zpdb/core/number_registry.hpp"
#include "zpdb/core/startup.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/range.hpp"
#include "zpdb/core/value_label.hpp"
#include "zpdb/core/data_import.hpp"
#include "zpdb/core/loader_registry.hpp"
// (end core)

// source
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/layout_reader.hpp"
#include "zpdb/source/record.hpp"
// (end source)

// model
#include "zpdb/model/entity.hpp"
#include "zpdb/model/names.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
// (end model)

// dictionary
#include "zpdb/dictionary/dictionary_reader.hpp"
// (end dictionary)

// storage
#include "zpdb/storage/bit_codec.hpp"
#include "zpdb/storage/block_file.hpp"
#include "zpdb/storage/column_reader.hpp"
#include "zpdb/storage/pointer_index.hpp"
// (end storage)

// convert
#include "zpdb/convert/conversions.hpp"
#include "zpdb/convert/cspro_dictionary.hpp"
// (end convert)
