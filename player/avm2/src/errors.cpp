// Flash Player's error messages by number, with %1.. where the details go.
#include <cstddef>

#include "interp.h"

namespace avm2 {

namespace {
// One entry of the table that errorMessage searches: an error number paired with its message
// template. Rows are constant data, built at compile time and never changed.
struct Row {
    // The key that throwing code passes, such as 1052 in the URI functions or 1065 in
    // getDefinitionByName. It should be unique, because the search stops at the first match and a
    // second row with the same number would never be reached.
    int id;
    // Points to a string literal, which lives as long as the program, so nobody owns or frees it.
    // The markers %1, %2 and %3 number the details in the order the caller supplies them, so
    // rewording a message must keep each number tied to the same detail.
    const char* text;
};

// Rows are in ascending order to help the reader; the lookup does not depend on it. Numbers have
// gaps, and two numbers may share a text, as 1006 and 1075 do, so a text does not identify an
// error. Where a message is split over several literals, as for 1002, the compiler joins them with
// nothing in between, so the space at the end of each piece is part of the message.
const Row kMessages[] = {
    {1001, "The method %1 is not implemented."},
    {1002,
     "Number.toPrecision has a range of 1 to 21. Number.toFixed and Number.toExponential have a range of 0 "
     "to 20. "
     "Specified value is not within expected range."},
    {1003, "The radix argument must be between 2 and 36; got %1."},
    {1004, "Method %1 was invoked on an incompatible object."},
    {1005, "Array index is not a positive integer (%1)."},
    {1006, "%1 is not a function."},
    {1007, "Instantiation attempted on a non-constructor."},
    {1009, "Cannot access a property or method of a null object reference."},
    {1010, "A term is undefined and has no properties."},
    {1011, "Method %1 contained illegal opcode %2 at offset %3."},
    {1014, "Class %1 could not be found."},
    {1016, "Descendants operator (..) not supported on type %1."},
    {1017, "Scope stack overflow occurred."},
    {1018, "Scope stack underflow occurred."},
    {1019, "Getscopeobject %1 is out of bounds."},
    {1020, "Code cannot fall off the end of a method."},
    {1021, "At least one branch target was not on a valid instruction in the method."},
    {1023, "Stack overflow occurred."},
    {1024, "Stack underflow occurred."},
    {1025, "An invalid register %1 was accessed."},
    {1026, "Slot %1 exceeds slotCount=%2 of %3."},
    {1030, "Stack depth is unbalanced. %1 != %2."},
    {1031, "Scope depth is unbalanced. %1 != %2."},
    {1032, "Cpool index %1 is out of range %2."},
    {1033, "Cpool entry %1 is wrong type."},
    {1034, "Type Coercion failed: cannot convert %1 to %2."},
    {1035, "Illegal super expression found in method %1."},
    {1037, "Cannot assign to a method %1 on %2."},
    {1040, "The right-hand side of instanceof must be a class or function."},
    {1041, "The right-hand side of operator must be a class."},
    {1043, "Invalid code_length=%1."},
    {1050, "Cannot convert %1 to primitive."},
    {1051, "Illegal early binding access to %1."},
    {1052, "Invalid URI passed to %1 function."},
    {1054, "Illegal range or target offsets in exception handler."},
    {1056, "Cannot create property %1 on %2."},
    {1063, "Argument count mismatch on %1. Expected %2, got %3."},
    {1065, "Variable %1 is not defined."},
    {1066, "The form function('function body') is not supported."},
    {1069, "Property %1 not found on %2 and there is no default value."},
    {1070, "Method %1 not found on %2"},
    {1074, "Illegal write to read-only property %1 on %2."},
    {1075, "%1 is not a function."},
    {1076, "%1 is not a constructor."},
    {1077, "Illegal read of write-only property %1 on %2."},
    {1078, "Illegal opcode/multiname combination: %1<%2>."},
    {1079, "Native methods are not allowed in loaded code."},
    {1080, "Illegal value for namespace."},
    {1086, "The %1 method only works on lists containing one item."},
    {1087, "Assignment to indexed XML is not allowed."},
    {1089, "Assignment to lists with more than one item is not supported."},
    {1100, "Cannot supply flags when constructing one RegExp from another."},
    {1102, "Illegal default value for type %1."},
    {1103, "Class %1 cannot extend final base class."},
    {1107, "The ABC data is corrupt, attempt to read out of bounds."},
    {1108, "The OP_newclass opcode was used with the incorrect base class."},
    {1110, "%1 cannot extend %2."},
    {1111, "%1 cannot implement %2."},
    {1112, "Argument count mismatch on class coercion.  Expected 1, got %1."},
    {1115, "%1 is not a constructor."},
    {1116, "second argument to Function.prototype.apply must be an array."},
    {1117, "Invalid XML name: %1."},
    {1119, "Delete operator is not supported with operand of type %1."},
    {1120, "Cannot delete property %1 on %2."},
    {1123, "Filter operator not supported on type %1."},
    {1125, "The index %1 is out of range %2."},
    {1126, "Cannot change the length of a fixed Vector."},
    {1127, "Type application attempted on a non-parameterized type."},
    {1128, "Incorrect number of type parameters for %1. Expected %2, got %3."},
    {1129, "Cyclic structure cannot be converted to JSON string."},
    {1131, "Replacer argument to JSON stringifier must be an array or a two parameter function."},
    {1132, "Invalid JSON parse input."},
    {1502, "A script has executed for longer than the default timeout period of %1 seconds."},
    {1506, "The specified range is invalid."},
    {1508, "The value specified for argument %1 is invalid."},
    {2004, "One of the parameters is invalid."},
    {2006, "The supplied index is out of bounds."},
    {2007, "Parameter %1 must be non-null."},
    {2008, "Parameter %1 must be one of the accepted values."},
    {2012, "%1 class cannot be instantiated."},
    {2023, "Class %1 must inherit from Sprite to link to the root."},
    {2030, "End of file was encountered."},
    {2058, "There was an error decompressing the data."},
    {2088, "The Proxy class does not implement getProperty. It must be overridden by a subclass."},
    {2089, "The Proxy class does not implement setProperty. It must be overridden by a subclass."},
    {2090, "The Proxy class does not implement callProperty. It must be overridden by a subclass."},
    {2091, "The Proxy class does not implement hasProperty. It must be overridden by a subclass."},
    {2092, "The Proxy class does not implement deleteProperty. It must be overridden by a subclass."},
    {2093, "The Proxy class does not implement getDescendants. It must be overridden by a subclass."},
    {2105, "The Proxy class does not implement nextNameIndex. It must be overridden by a subclass."},
    {2106, "The Proxy class does not implement nextName. It must be overridden by a subclass."},
    {2107, "The Proxy class does not implement nextValue. It must be overridden by a subclass."},
};
}  // namespace

// Returns the template exactly as stored, without filling in any details. For 1052 that is
// "Invalid URI passed to %1 function.", and encode and decode supply the function name that
// belongs at %1. The result points to static storage, so callers may keep it but must not modify
// or free it.
const char* errorMessage(int id) {
    // A linear search over the whole table, so the cost grows with the number of rows. The loop
    // takes its bounds from the array itself, so adding a row needs no count or other change here.
    for (const Row& r : kMessages)
        if (r.id == id) return r.text;
    // Reached for a number with no row, such as 1008. The result is still a valid pointer and not
    // null, so getErrorMessage can build a string from it without a check, even though scripts may
    // pass it any number.
    return "";
}

}  // namespace avm2
