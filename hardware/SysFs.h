#pragma once

// An in-memory snapshot of a sysfs subtree: directories, attribute files
// with their tidied contents and symbolic links with their targets, asked
// by name, value and path. Unlocked: one thread at a time uses an object.

#include <sys/stat.h>

#include <list>
#include <string>
#include <vector>

// One entry of the tree.
class SysFsElement {
public:
    SysFsElement();
    SysFsElement(const std::string& name, const std::string& path);
    // A copy loads its status afresh from the path.
    SysFsElement(const SysFsElement& other);
    SysFsElement& operator=(const SysFsElement& other);
    virtual ~SysFsElement();

    virtual std::string getName() const;
    virtual std::string getPath() const;
    virtual std::string getValueSeparator() const;
    virtual std::string getValue() const;

    // lstat of path into the status record; false (record zeroed) on failure.
    bool loadStatData(const std::string& path);
    struct stat getStat() const;
    // "[" type ("d", "l" or "-"), nine permission characters, "]".
    std::string getPermissions() const;

protected:
    std::string name;
    std::string path;
    struct stat statData;
};

// An attribute file; its contents are read once, when the element is made.
class SysFsAttrib : public SysFsElement {
public:
    SysFsAttrib() = default;
    SysFsAttrib(const std::string& name, const std::string& path);
    SysFsAttrib(const SysFsAttrib& other) = default;
    SysFsAttrib& operator=(const SysFsAttrib& other) = default;

    std::string getValueSeparator() const override;
    std::string getValue() const override;

    // The file's contents (one non-blocking read of at most 4096 bytes),
    // tidied; empty under a kernel debug directory or when unreadable.
    std::string readData();
    // Each blank or line feed becomes one blank, dropped at the end and
    // before a blank.
    static std::string _makePretty(const std::string& raw);

private:
    std::string value;
};

class SysFsDirectory : public SysFsElement {
public:
    SysFsDirectory() = default;
    SysFsDirectory(const std::string& name, const std::string& path);
    SysFsDirectory(const SysFsDirectory& other) = default;
    SysFsDirectory& operator=(const SysFsDirectory& other) = default;
};

// A symbolic link; its target is read when the element is made.
class SysFsLink : public SysFsElement {
public:
    SysFsLink() = default;
    SysFsLink(const std::string& name, const std::string& path);
    SysFsLink(const SysFsLink& other) = default;
    SysFsLink& operator=(const SysFsLink& other) = default;

    std::string getValueSeparator() const override;
    std::string getValue() const override;

private:
    std::string target;
};

// A node of the tree; owns its element and its children.
class SysFsTreeElement {
public:
    SysFsTreeElement();
    explicit SysFsTreeElement(SysFsElement* element);
    ~SysFsTreeElement();
    SysFsTreeElement(const SysFsTreeElement&) = delete;
    SysFsTreeElement& operator=(const SysFsTreeElement&) = delete;

    // Replaces the pointer only: the element it held is not destroyed, since
    // a caller may still hold it.
    void setElement(SysFsElement* element);
    SysFsElement* getElement() const;
    void addChildtoBack(SysFsTreeElement* child);

private:
    friend class SysFs;
    std::list<SysFsTreeElement*> children;
    SysFsElement* element;
};

class SysFs {
public:
    SysFs();
    ~SysFs();
    SysFs(const SysFs&) = delete;
    SysFs& operator=(const SysFs&) = delete;

    // Rebuilds the tree from rootPath, reading every attribute under it.
    void synchronize(const std::string& rootPath);
    void deleteAll();

    // Whether an element has the name (and exactly the value).
    bool exists(const std::string& name);
    bool exists(const std::string& name, const std::string& value);
    // Whether an element named "class" holds the PCI class code classCode00.
    bool existsDeviceClass(unsigned int classCode);
    // The paths of the outermost elements with the name and value ("notset":
    // any value), in pre-order.
    std::list<std::string> getPaths(const std::string& name, const std::string& value);
    // Whether the path names an element of the tree; links are not followed.
    bool existsPath(const std::string& path);
    // The value at path, following links on the way; a link target that
    // climbs with ".." comes back as an absolute path.
    std::string getValue(const std::string& path);
    // The directory's entries, as tyxUtils::dirList lists them.
    int dirList(const std::string& path, std::list<std::string>& names);
    // Writes nothing; records the deepest level of the tree in maxDepth.
    void toCout(bool flag1, bool flag2, int number);
    void stats();

    static const char* networkPath;

protected:
    int _traversDir(const std::string& dir, std::list<SysFsElement*>& elements);
    void _synchronize(const std::string& dir, SysFsTreeElement* node);
    bool _exists(SysFsTreeElement* node, const std::string& name, const std::string& value);
    bool _getPaths(SysFsTreeElement* node, const std::string& name, const std::string& value,
        std::list<std::string>& paths);
    std::vector<std::string> _tokenizePath(const std::string& path);
    bool _existsPath(SysFsTreeElement* node, const std::vector<std::string>& components, std::size_t index);
    // linksFollowed counts the links already passed on the way here.
    std::string _getValue(SysFsTreeElement* node, const std::vector<std::string>& components,
        std::size_t index, int linksFollowed = 0);
    std::string _makeAbsolutePath(const std::string& link, const std::string& base);
    void _toCout(int level, SysFsTreeElement* node, bool flag1, bool flag2, int number);
    void _toCout(int level, SysFsElement* element, bool flag1, bool flag2, int number);

    SysFsTreeElement* root;
    int maxDepth;

private:
    std::string valueFollowing(const std::string& path, int linksFollowed);
    // Whether path lies at or below the root element's path: the root's
    // component count, or -1.
    long rootComponents(const std::vector<std::string>& components);
};
