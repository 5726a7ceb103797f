// The XML declaration of an MSXML document, as a save needs it (MsxmlDom.cpp): made to say
// UTF-8 for the retry in UTF-8, and read for whether its encoding holds every character.
#pragma once

#include <msxml2.h>

namespace vanto::xml {

// Makes the declaration say UTF-8, which MSXML then writes, keeping its standalone.
void DeclareUtf8(IXMLDOMDocument2* doc);
// Whether the declaration names an encoding that holds every character (or none: UTF-8).
bool DeclaresUnicode(IXMLDOMDocument2* doc);

}  // namespace vanto::xml
