// The TextField properties scripts read and write by name, over the model: what the core's
// text field display object answers to the interpreter's getNative/setNative. Names are matched
// case-insensitively (the desktop player does so for SWF 6 and earlier; later movies spell them
// right anyway). The core converts the script value to `type(name)` before calling set.
//
//   text htmlText html length textWidth textHeight textColor background backgroundColor border
//   borderColor maxChars multiline wordWrap password selectable type variable autoSize
//   embedFonts scroll maxscroll bottomScroll hscroll maxhscroll
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "text/text_field.h"

namespace text {

struct Undefined {
    bool operator==(const Undefined&) const { return true; }
};
struct Null {
    bool operator==(const Null&) const { return true; }
};
using PropertyValue = std::variant<Undefined, Null, bool, double, std::string>;

enum class PropertyType {
    Bool,          // pass a bool
    Number,        // pass a double
    String,        // pass a string
    NumberOrNull,  // maxChars: Null or Undefined for no limit, else a double
    BoolOrString,  // autoSize: true/false, or "none" "left" "center" "right"
    ReadOnly,      // textWidth, length, ...: setting does nothing
};

// Nothing when the name is not a TextField property.
std::optional<PropertyType> propertyType(std::string_view name);
// False when the name is not a TextField property.
bool getProperty(const TextField& field, std::string_view name, PropertyValue& out);
// False when the name is not a property; a value of the wrong type or an unknown keyword (type =
// "invalid") leaves the field as it was.
bool setProperty(TextField& field, std::string_view name, const PropertyValue& value);

}  // namespace text
