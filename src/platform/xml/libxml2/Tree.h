// The tree wrapper: Dom.h's Node and NodeList over libxml2's nodes, and the Owner of the libxml2
// document behind one tree. libxml2 owns every node through its document. Each wrapper holds the
// shared Owner of that document, so the tree lives as long as any node of it is held. Nodes that
// leave the tree (replaced content, elements never appended) are kept detached until the
// document goes, so no wrapper ever points at freed memory. Pairs with Tree.cpp, and with
// Document.h, whose document object makes the Owner.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "DocumentArena.h"
#include "LibXml2Support.h"
#include "platform/xml/Dom.h"

namespace vanto::xml::libxml2 {

struct Namespace {
  std::string prefix;
  std::string uri;
};

// The selection properties, set on the document object and read by every node at selection time.
struct Selection {
  std::vector<Namespace> namespaces;
};

// "xmlns:p='uri' xmlns:q=\"uri\"", as MSXML's SelectionNamespaces takes it.
std::vector<Namespace> ParseSelectionNamespaces(std::string_view value);

// What the load saw that the writer must know; a tree made here has neither.
struct LoadSeen {
  bool spaceAttributes = false;
  bool oddNamespaceNames = false;
  bool conversionFailed = false;  // an input converter failed, which ends the load
};

class Owner {
 public:
  Owner(DocPtr doc, std::shared_ptr<const Selection> selection, LoadSeen seen = {},
        std::unique_ptr<DocumentArena> arena = nullptr)
      : m_arena(std::move(arena)),
        m_doc(std::move(doc)),
        m_selection(std::move(selection)),
        m_seen(seen) {}
  ~Owner();
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;

  xmlDocPtr Doc() const { return m_doc.get(); }
  // Where a change to the tree takes its blocks from (none: malloc).
  DocumentArena* Arena() const { return m_arena.get(); }
  const std::vector<Namespace>& Namespaces() const { return m_selection->namespaces; }
  void KeepDetached(xmlNodePtr node) { m_detached.insert(node); }
  bool HasSpaceAttributes() const { return m_seen.spaceAttributes; }
  bool HasOddNamespaceNames() const { return m_seen.oddNamespaceNames; }

 private:
  std::unique_ptr<DocumentArena> m_arena;  // the loaded tree's blocks; released after it
  DocPtr m_doc;
  std::shared_ptr<const Selection> m_selection;
  LoadSeen m_seen;
  std::unordered_set<xmlNodePtr> m_detached;
};

class LibXml2Node final : public Node {
 public:
  LibXml2Node(std::shared_ptr<Owner> owner, xmlNodePtr node)
      : m_owner(std::move(owner)), m_node(node) {}

  xmlNodePtr Raw() const { return m_node; }
  const std::shared_ptr<Owner>& GetOwner() const { return m_owner; }

  NodeListPtr SelectNodes(const std::u16string& expression) override;
  NodePtr AppendChild(const NodePtr& child) override;
  std::u16string GetText() override;
  void PutText(const std::u16string& text) override;

 private:
  std::vector<xmlNodePtr> EvaluateXPath(const std::string& expression);

  std::shared_ptr<Owner> m_owner;
  xmlNodePtr m_node;
};

class LibXml2NodeList final : public NodeList {
 public:
  LibXml2NodeList(std::shared_ptr<Owner> owner, std::vector<xmlNodePtr> nodes)
      : m_owner(std::move(owner)), m_nodes(std::move(nodes)) {}

  long GetLength() override { return static_cast<long>(m_nodes.size()); }

  NodePtr GetItem(long index) override {
    if (index < 0 || static_cast<std::size_t>(index) >= m_nodes.size()) return nullptr;
    return std::make_shared<LibXml2Node>(m_owner, m_nodes[static_cast<std::size_t>(index)]);
  }

 private:
  std::shared_ptr<Owner> m_owner;
  std::vector<xmlNodePtr> m_nodes;
};

}  // namespace vanto::xml::libxml2
