/* The object layer's C interface: type ids, YValue, objects, parameter
 * descriptions, boxed types, closures and the standard marshallers. Generated
 * marshallers and loadable modules include this header.
 * Define Y_ENABLE_DEBUG before including it to have values read through the checked
 * accessors instead of directly. */
#ifndef YLEM_OBJECT_H
#define YLEM_OBJECT_H

#include "ylem/ylog.h"
#include "ylem/ymacros.h"
#include "yobject/yclosure.h"
#include "yobject/yinstance.h"
#include "yobject/ymarshal.h"
#include "yobject/ymem.h"
#include "yobject/ytype.h"
#include "yobject/yvalue.h"

#endif
