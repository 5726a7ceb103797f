// The declaration of an MSXML document (Declaration.h).
#include "platform/xml/msxml/Declaration.h"

#include <string>
#include <string_view>

#include "platform/xml/msxml/MsxmlSupport.h"

namespace vanto::xml {

// The first child when it is the declaration, else a new first child.
void DeclareUtf8(IXMLDOMDocument2* doc) {
  std::u16string data = u"version=\"1.0\" encoding=\"UTF-8\"";
  // From here to the end of the first block, first is narrowed down: it stays set only if it is
  // the XML declaration, and that later decides between replacing and inserting.
  ComPtr<IXMLDOMNode> first;
  Check(doc->get_firstChild(first.Put()), doc, kIidXmlDomDocument2);
  if (first) {
    DOMNodeType type = NODE_INVALID;
    CBstr name;
    Check(first->get_nodeType(&type), first.Get(), IID_IXMLDOMNode);
    Check(first->get_nodeName(name.Put()), first.Get(), IID_IXMLDOMNode);
    if (type == NODE_PROCESSING_INSTRUCTION && name.ToU16() == u"xml") {
      CBstr old;
      Check(first->get_text(old.Put()), first.Get(), IID_IXMLDOMNode);
      const std::u16string oldData = old.ToU16();
      // Either quote style is recognised; the new data always uses double quotes.
      if (oldData.find(u"standalone=\"yes\"") != std::u16string::npos ||
          oldData.find(u"standalone='yes'") != std::u16string::npos) {
        data += u" standalone=\"yes\"";
      } else if (oldData.find(u"standalone=\"no\"") != std::u16string::npos ||
                 oldData.find(u"standalone='no'") != std::u16string::npos) {
        data += u" standalone=\"no\"";
      }
    }
    // Some other first node, such as a comment or a stylesheet instruction, is let go here so that
    // it is not replaced but ends up after the new declaration.
    if (type != NODE_PROCESSING_INSTRUCTION || name.ToU16() != u"xml") first.Reset();
  }
  CBstr target(u"xml");
  CBstr value(data);
  ComPtr<IXMLDOMProcessingInstruction> declaration;
  Check(doc->createProcessingInstruction(target.Get(), value.Get(), declaration.Put()), doc,
        kIidXmlDomDocument2);
  // A success code without an object still counts as failure, as the next call goes through the
  // pointer.
  if (!declaration) Raise(E_POINTER);
  ComPtr<IXMLDOMNode> node;
  Check(declaration->QueryInterface(IID_IXMLDOMNode, node.PutVoid()), declaration.Get(),
        IID_IXMLDOMProcessingInstruction);
  ComPtr<IXMLDOMNode> placed;
  if (first) {
    Check(doc->replaceChild(node.Get(), first.Get(), placed.Put()), doc, kIidXmlDomDocument2);
  } else {
    ComPtr<IXMLDOMNode> firstNow;
    Check(doc->get_firstChild(firstNow.Put()), doc, kIidXmlDomDocument2);
    // The variant only borrows firstNow's pointer, with no AddRef and so no VariantClear; firstNow
    // must outlive the call. In an empty document it stays VT_EMPTY, and the node is simply
    // appended.
    VARIANT before;
    VariantInit(&before);
    if (firstNow) {
      V_VT(&before) = VT_UNKNOWN;
      V_UNKNOWN(&before) = firstNow.Get();
    }
    Check(doc->insertBefore(node.Get(), before, placed.Put()), doc, kIidXmlDomDocument2);
  }
}

// False only when a declaration names an encoding outside the UTF-8 and UTF-16 families, such as
// windows-1252.
bool DeclaresUnicode(IXMLDOMDocument2* doc) {
  ComPtr<IXMLDOMNode> first;
  Check(doc->get_firstChild(first.Put()), doc, kIidXmlDomDocument2);
  if (!first) return true;
  DOMNodeType type = NODE_INVALID;
  CBstr name;
  Check(first->get_nodeType(&type), first.Get(), IID_IXMLDOMNode);
  Check(first->get_nodeName(name.Put()), first.Get(), IID_IXMLDOMNode);
  if (type != NODE_PROCESSING_INSTRUCTION || name.ToU16() != u"xml") return true;
  CBstr data;
  Check(first->get_text(data.Put()), first.Get(), IID_IXMLDOMNode);
  std::u16string text = data.ToU16();
  // Folds ASCII letters in a local copy, so that encoding="utf-8" matches the upper-case names
  // below.
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  const auto at = text.find(u"ENCODING");
  if (at == std::u16string::npos) return true;
  // Searching from the word ENCODING passes over the quotes of the version.
  const auto quote = text.find_first_of(u"\"'", at);
  if (quote == std::u16string::npos) return true;
  // The view runs to the end of the data, closing quote included, hence the prefix tests; they
  // also accept UTF-16LE. It points into text, which must not change meanwhile.
  const std::u16string_view value = std::u16string_view(text).substr(quote + 1);
  return value.starts_with(u"UTF-8") || value.starts_with(u"UTF8") ||
         value.starts_with(u"UTF-16") || value.starts_with(u"UTF16");
}

}  // namespace vanto::xml
