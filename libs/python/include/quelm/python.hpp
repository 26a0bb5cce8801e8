#pragma once

// The Python bindings: everything an extension module includes.

#include <quelm/python/config.hpp>
#include <quelm/python/class.hpp>
#include <quelm/python/enum.hpp>
#include <quelm/python/iterator.hpp>
#include <quelm/python/pickle.hpp>
#include <quelm/python/converter/from_python.hpp>
#include <quelm/python/converter/registry.hpp>
#include <quelm/python/def.hpp>
#include <quelm/python/dict.hpp>
#include <quelm/python/errors.hpp>
#include <quelm/python/exec.hpp>
#include <quelm/python/function.hpp>
#include <quelm/python/handle.hpp>
#include <quelm/python/list.hpp>
#include <quelm/python/long.hpp>
#include <quelm/python/module_init.hpp>
#include <quelm/python/object.hpp>
#include <quelm/python/scope.hpp>
#include <quelm/python/slice.hpp>
#include <quelm/python/str.hpp>
#include <quelm/python/tuple.hpp>
#include <quelm/python/type_id.hpp>
#include <quelm/python/wrapper.hpp>
