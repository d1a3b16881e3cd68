/*
 * Keeps a snapshot of a directory tree in memory and answers questions about names, values and
 * paths from it. synchronize drops the old tree, gives the new root a directory element and
 * descends from there; symbolic links are recorded but not entered. Searches by name walk the tree
 * from the root, while searches by path split the path into components, match those of the root
 * path and go down one name at a time. Before synchronize has run the root has no element, and
 * these searches find nothing. getValue also consults the file system, to see whether an element
 * it meets is a link.
 */
#include <dirent.h>

#include <cstdio>
#include <cstring>

#include "core/tyxUtils.h"
#include "hardware/SysFs.h"
#include "hardware/internal/FileAccess.h"

const char* SysFs::networkPath = "/sys/class/net";

namespace {

// A link loop would otherwise be followed until the stack runs out.
constexpr int maxLinksFollowed = 40;

constexpr mode_t regularFileBit = 0x8000;
constexpr mode_t directoryBit = 0x4000;

// Asks the file system now, not the snapshot. A path that has vanished counts as no link.
bool isLink(const std::string& path)
{
    struct stat status { };
    return tyx::files::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// The first child whose element has the name, or null.
SysFsTreeElement* childNamed(const std::list<SysFsTreeElement*>& children, const std::string& name)
{
    for (SysFsTreeElement* child : children)
        if (child->getElement() != nullptr && child->getElement()->getName() == name)
            return child;
    return nullptr;
}

}  // namespace

SysFsTreeElement::SysFsTreeElement()
    : element(nullptr)
{
}

SysFsTreeElement::SysFsTreeElement(SysFsElement* element)
    : element(element)
{
}

SysFsTreeElement::~SysFsTreeElement()
{
    // The element may be null, as in a fresh root, which delete accepts. Children are destroyed by
    // recursion, so a node must be added to one parent only.
    delete element;
    for (SysFsTreeElement* child : children)
        delete child;
}

void SysFsTreeElement::setElement(SysFsElement* replacement)
{
    element = replacement;
}

SysFsElement* SysFsTreeElement::getElement() const
{
    return element;
}

void SysFsTreeElement::addChildtoBack(SysFsTreeElement* child)
{
    children.push_back(child);
}

SysFs::SysFs()
    : root(new SysFsTreeElement())
    , maxDepth(0)
{
}

SysFs::~SysFs()
{
    delete root;
}

void SysFs::synchronize(const std::string& rootPath)
{
    // The fresh root matters: setElement does not destroy the element it replaces, so the old one
    // would leak if the root were reused.
    deleteAll();
    // The root's name is its whole path, so a search by name finds it as "/sys/class/net" and not
    // as "net".
    root->setElement(new SysFsDirectory(rootPath, rootPath));
    _synchronize(rootPath, root);
}

// Leaves an empty root in place of the old tree, because the other methods use root without a null
// check.
void SysFs::deleteAll()
{
    delete root;
    root = new SysFsTreeElement();
    maxDepth = 0;
}

void SysFs::_synchronize(const std::string& dir, SysFsTreeElement* node)
{
    std::list<SysFsElement*> elements;
    _traversDir(dir, elements);
    // The call is made for every element, whatever its type. The recursion ends at links, which
    // _traversDir refuses, and at attribute files, which cannot be listed as directories.
    for (SysFsElement* element : elements) {
        auto* child = new SysFsTreeElement(element);
        node->addChildtoBack(child);
        _synchronize(dir + "/" + element->getName(), child);
    }
}

int SysFs::_traversDir(const std::string& dir, std::list<SysFsElement*>& elements)
{
    // Keeps link loops out of the walk. It holds for the start as well: if the root path is itself
    // a link, the tree consists of the root alone.
    if (isLink(dir))
        return 0;
    if (dir.find("/sys/kernel/debug") != std::string::npos)
        return 0;
    tyx::files::Listing listing(dir.c_str(), nullptr, alphasort);
    if (listing.count() <= 0)
        return listing.count();
    // Going backwards and pushing to the front leaves the elements in alphasort order: c, then b,
    // then a ends as a, b, c.
    for (int i = listing.count() - 1; i >= 0; --i) {
        std::string entry = listing.name(i);
        if (entry == "." || entry == "..")
            continue;
        std::string full = dir + "/" + entry;
        struct stat status { };
        if (tyx::files::lstat(full.c_str(), &status) != 0)
            continue;
        // Links must be tested first: the type bits of a link, 0xA000, include the regular-file
        // bit 0x8000, so the next test would take it for an attribute.
        if (S_ISLNK(status.st_mode))
            elements.push_front(new SysFsLink(entry, full));
        else if ((status.st_mode & regularFileBit) != 0)
            elements.push_front(new SysFsAttrib(entry, full));
        else if ((status.st_mode & directoryBit) != 0)
            elements.push_front(new SysFsDirectory(entry, full));
    }
    return listing.count();
}

bool SysFs::exists(const std::string& name)
{
    return exists(name, "");
}

bool SysFs::exists(const std::string& name, const std::string& value)
{
    if (name.empty() || root->getElement() == nullptr)
        return false;
    return _exists(root, name, value);
}

// Depth first, ending at the first match. An empty value matches any element of that name, so this
// search cannot ask for an element whose value is empty.
bool SysFs::_exists(SysFsTreeElement* node, const std::string& name, const std::string& value)
{
    const SysFsElement* element = node->getElement();
    if (element != nullptr && element->getName() == name && (value.empty() || element->getValue() == value))
        return true;
    for (SysFsTreeElement* child : node->children)
        if (_exists(child, name, value))
            return true;
    return false;
}

bool SysFs::existsDeviceClass(unsigned int classCode)
{
    char text[10];
    // A code above 16 bits does not fit and would be looked for cut short.
    int length = std::snprintf(text, sizeof text, "0x%04x00", classCode);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof text)
        return false;
    // The whole text is compared, so only programming interface 00 matches: 0x0c03 looks for
    // "0x0c0300" and does not find a controller whose class reads 0x0c0330.
    return exists("class", text);
}

std::list<std::string> SysFs::getPaths(const std::string& name, const std::string& value)
{
    std::list<std::string> paths;
    if (root->getElement() != nullptr)
        _getPaths(root, name, value, paths);
    return paths;
}

// A matching element is not searched further, which is why only outermost matches are listed.
// Unlike in _exists, an empty value here matches only elements whose value is empty. The result
// tells whether paths holds anything so far, not whether this subtree added to it.
bool SysFs::_getPaths(
    SysFsTreeElement* node, const std::string& name, const std::string& value, std::list<std::string>& paths)
{
    const SysFsElement* element = node->getElement();
    if (element != nullptr && element->getName() == name
        && (value == "notset" || element->getValue() == value))
        paths.push_back(element->getPath());
    else
        for (SysFsTreeElement* child : node->children)
            _getPaths(child, name, value, paths);
    return !paths.empty();
}

// Empty components are dropped, so "/sys//class/" gives sys and class, and doubled or trailing
// slashes make no difference to the searches. The components "." and ".." are kept as they are.
std::vector<std::string> SysFs::_tokenizePath(const std::string& path)
{
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

// The result is also the index of the first component below the root: with the root at /sys/class,
// the path /sys/class/net/eth0 gives 2. The root must have an element, which the callers check
// beforehand.
long SysFs::rootComponents(const std::vector<std::string>& components)
{
    std::vector<std::string> rootParts = _tokenizePath(root->getElement()->getPath());
    if (components.size() < rootParts.size())
        return -1;
    for (std::size_t i = 0; i < rootParts.size(); ++i)
        if (components[i] != rootParts[i])
            return -1;
    return static_cast<long>(rootParts.size());
}

bool SysFs::existsPath(const std::string& path)
{
    if (path.empty() || root->getElement() == nullptr)
        return false;
    std::vector<std::string> components = _tokenizePath(path);
    long start = rootComponents(components);
    if (start < 0)
        return false;
    return _existsPath(root, components, static_cast<std::size_t>(start));
}

bool SysFs::_existsPath(SysFsTreeElement* node, const std::vector<std::string>& components, std::size_t index)
{
    // A path equal to the root's leaves no component to look up and therefore exists.
    for (; index < components.size(); ++index) {
        node = childNamed(node->children, components[index]);
        if (node == nullptr)
            return false;
    }
    return true;
}

std::string SysFs::getValue(const std::string& path)
{
    return valueFollowing(path, 0);
}

std::string SysFs::valueFollowing(const std::string& path, int linksFollowed)
{
    if (root->getElement() == nullptr)
        return "";
    std::vector<std::string> components = _tokenizePath(path);
    long start = rootComponents(components);
    if (start < 0)
        return "";
    std::string value = _getValue(root, components, static_cast<std::size_t>(start), linksFollowed);
    // Every restart after a link passes through here with its own path. A target made absolute
    // there no longer begins with "..", so the outer calls return it unchanged.
    return _makeAbsolutePath(value, path);
}

std::string SysFs::_getValue(
    SysFsTreeElement* node, const std::vector<std::string>& components, std::size_t index, int linksFollowed)
{
    const SysFsElement* element = node->getElement();
    if (index == components.size()) {
        // A link at the end of the path is not followed: its target is the value. A new SysFsLink
        // reads that target at the time of the call, not from the snapshot.
        if (isLink(element->getPath()))
            return SysFsLink(element->getName(), element->getPath()).getValue();
        return element->getValue();
    }
    SysFsTreeElement* child = childNamed(node->children, components[index]);
    if (child == nullptr)
        return "";
    const SysFsElement* passed = child->getElement();
    // The last component goes down without the link test, since the branch above deals with it.
    if (index + 1 == components.size() || !isLink(passed->getPath()))
        return _getValue(child, components, index + 1, linksFollowed);

    // The path passes through a link: resolve it and start again at the root.
    if (linksFollowed >= maxLinksFollowed)
        return "";
    std::string target = passed->getValue();
    std::string childPath = passed->getPath();
    std::string base = childPath.substr(0, childPath.size() - passed->getName().size());
    std::string next;
    if (!target.empty() && target.front() == '/') {
        next = target;
    } else {
        std::size_t found = 0;
        // For a link /sys/class/net/eth0 to ../../devices/x, base starts as "/sys/class/net/". The
        // first step leaves "/sys/class", the second "/sys", and next becomes "/sys/devices/x".
        // Searching from two characters before the end skips the trailing slash that base has at
        // first.
        while ((found = target.find("../", found)) != std::string::npos) {
            target = target.substr(found + 3);
            // One level up; above the root the climb stops at the root.
            std::size_t slash = base.size() >= 2 ? base.rfind('/', base.size() - 2) : std::string::npos;
            base = slash != std::string::npos ? base.substr(0, slash) : "";
        }
        // Without a climb base still ends in a slash, and the doubled slash disappears when the
        // path is split again.
        next = base + "/" + target;
    }
    for (std::size_t i = index + 1; i < components.size(); ++i)
        next += "/" + components[i];
    // The new path must lie in the snapshot too: in a tree rooted at /sys/class/net, a link
    // leading into /sys/devices gives an empty text.
    return valueFollowing(next, linksFollowed + 1);
}

// Only a link that begins with ".." is changed. For "../../devices/x" at /sys/class/net/eth0, up
// is 2 and kept is 4 - 1 - 2 = 1, which gives "/sys/devices/x"; the 1 stands for the link's own
// name.
std::string SysFs::_makeAbsolutePath(const std::string& link, const std::string& base)
{
    std::vector<std::string> linkParts = _tokenizePath(link);
    std::vector<std::string> baseParts = _tokenizePath(base);
    std::size_t up = 0;
    while (up < linkParts.size() && linkParts[up] == "..")
        ++up;
    if (up == 0)
        return link;
    std::string result = "/";
    // Signed on purpose: more steps up than base has levels make kept negative, the loop does not
    // run, and the result starts at "/".
    long kept = static_cast<long>(baseParts.size()) - 1 - static_cast<long>(up);
    for (long i = 0; i < kept; ++i)
        result += baseParts[static_cast<std::size_t>(i)] + "/";
    for (std::size_t i = up; i < linkParts.size(); ++i)
        result += (i > up ? "/" : "") + linkParts[i];
    return result;
}

int SysFs::dirList(const std::string& path, std::list<std::string>& names)
{
    return tyxUtils().dirList(path, names);
}

void SysFs::toCout(bool flag1, bool flag2, int number)
{
    _toCout(0, root, flag1, flag2, number);
}

void SysFs::_toCout(int level, SysFsTreeElement* node, bool flag1, bool flag2, int number)
{
    // The root is level 0. The value only grows from call to call, until deleteAll sets it back.
    if (maxDepth < level)
        maxDepth = level;
    _toCout(level, node->getElement(), flag1, flag2, number);
    for (SysFsTreeElement* child : node->children)
        _toCout(level + 1, child, flag1, flag2, number);
}

void SysFs::_toCout(int, SysFsElement*, bool, bool, int) { }

void SysFs::stats() { }
