#include <cstdlib>
#include <cstring>

#include "hardware/PciTree.h"

namespace {

constexpr uint8_t identifierTag = 0x82;
constexpr uint8_t readOnlyTag = 0x90;
constexpr uint8_t readWriteTag = 0x91;
constexpr std::size_t tagHeader = 3;      // tag byte and 16-bit length
constexpr std::size_t keywordHeader = 3;  // two key characters and a length byte

// The large resource at offset of the count bytes: its 16-bit length, or
// false when its header does not fit or its tag is another.
bool resourceAt(const uint8_t* raw, std::size_t count, std::size_t offset, uint8_t tag, std::size_t& length)
{
    if (raw == nullptr || offset + tagHeader > count || raw[offset] != tag)
        return false;
    length = raw[offset + 1] | (raw[offset + 2] << 8);
    return true;
}

// A zeroed text of n + 1 bytes holding at most n characters of data (a zero
// byte ends it), or null.
char* copyText(const uint8_t* data, std::size_t n)
{
    char* text = static_cast<char*>(std::calloc(n + 1, 1));
    if (text != nullptr)
        std::strncpy(text, reinterpret_cast<const char*>(data), n);
    return text;
}

// Reads the keywords of the section whose tag is at offset into current and
// on, appending a fresh node after each. False when the data ended inside a
// keyword or a node could not be allocated: the parse stops there.
bool readKeywords(const uint8_t* raw, std::size_t count, std::size_t offset, std::size_t length,
    bool linkBack, vpd_node*& current)
{
    for (std::size_t k = offset + tagHeader; k < offset + length;) {
        if (k + keywordHeader > count)
            return false;
        std::size_t n = raw[k + 2];
        if (n == 0) {
            k += keywordHeader;
            continue;
        }
        if (k + keywordHeader + n > count)
            return false;
        char* value = copyText(raw + k + keywordHeader, n);
        auto* fresh = static_cast<vpd_node*>(std::calloc(1, sizeof(vpd_node)));
        if (value == nullptr || fresh == nullptr) {
            std::free(value);
            std::free(fresh);
            return false;
        }
        current->key[0] = static_cast<char>(raw[k]);
        current->key[1] = static_cast<char>(raw[k + 1]);
        current->value = value;
        if (linkBack)
            fresh->prev = current;
        current->next = fresh;
        current = fresh;
        k += keywordHeader + n;
    }
    return true;
}

}  // namespace

char* pci_get_vpdname(const uint8_t* raw, std::size_t count)
{
    std::size_t length = 0;
    if (!resourceAt(raw, count, 0, identifierTag, length) || count - tagHeader < length)
        return nullptr;
    return copyText(raw + tagHeader, length);
}

vpd_node* pci_get_vpdtags(const uint8_t* raw, std::size_t count)
{
    std::size_t nameLength = 0;
    if (!resourceAt(raw, count, 0, identifierTag, nameLength))
        return nullptr;
    std::size_t readOnly = tagHeader + nameLength;
    std::size_t readOnlyLength = 0;
    if (!resourceAt(raw, count, readOnly, readOnlyTag, readOnlyLength))
        return nullptr;
    auto* head = static_cast<vpd_node*>(std::calloc(1, sizeof(vpd_node)));
    if (head == nullptr)
        return nullptr;
    vpd_node* current = head;
    if (!readKeywords(raw, count, readOnly, readOnlyLength, true, current))
        return head;
    std::size_t readWrite = readOnly + tagHeader + readOnlyLength;
    std::size_t readWriteLength = 0;
    if (resourceAt(raw, count, readWrite, readWriteTag, readWriteLength))
        readKeywords(raw, count, readWrite, readWriteLength, false, current);
    return head;
}

void vpd_node_destroy(vpd_node* list)
{
    while (list != nullptr) {
        vpd_node* next = list->next;
        std::free(list->value);
        std::free(list);
        list = next;
    }
}

void pci_free_vpdtags(vpd_node* list)
{
    vpd_node_destroy(list);
}

const char* PciGetVPDProductName(const pci_node* node)
{
    return node != nullptr ? node->vpd_name : nullptr;
}

const char* PciGetVPDtag(const pci_node* node, const char* key)
{
    if (node == nullptr || key == nullptr)
        return nullptr;
    std::size_t length = std::strlen(key);
    for (const vpd_node* tag = node->vpd_tags; tag != nullptr; tag = tag->next)
        if (std::strncmp(tag->key, key, length) == 0)
            return tag->value;
    return nullptr;
}

const char* PciGetVPDataProductName(const pci_node* node)
{
    if (node == nullptr)
        return nullptr;
    for (const vpd_node* tag = node->vpd_tags; tag != nullptr; tag = tag->next)
        if (tag->value != nullptr && std::strncmp(tag->value, "QY", 2) == 0)
            return tag->value;
    return nullptr;
}
