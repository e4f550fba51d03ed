#pragma once

// The object runtime of the stand-in graphics layer: reference-counted objects with a class, an
// association table and a recursive lock, classes with a method table that can be replaced at run
// time, and message sends that look the method up on every call. Only the methods that a library
// injected into a game replaces or implements go through these tables; everything else is plain C++.

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace fakemtl {

struct Selector;
using SEL = const Selector*;
using IMP = void (*)();

// Selectors are interned: the same name always gives the same pointer.
SEL sel(const char* name);
const char* selName(SEL selector);

class Class;

class Object
{
public:
    explicit Object(Class* cls);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Class* isa() const { return isa_; }
    void retain();
    void release();

    // Retaining, atomic associations keyed by the address of a private variable. Setting replaces and
    // releases the previous value; a null value removes the entry.
    void setAssociated(const void* key, Object* value);
    // The associated value, retained for the caller (release it when done), or null.
    Object* copyAssociated(const void* key) const;

    // The recursive lock that a synchronised section on this object takes.
    std::recursive_mutex& syncLock() { return sync_; }

private:
    std::atomic<long> refs_{1};
    Class* isa_;
    mutable std::mutex assocMutex_;
    std::vector<std::pair<const void*, Object*>> assoc_;
    std::recursive_mutex sync_;
};

// Owns one reference.
template <class T> class Ref
{
public:
    Ref() = default;
    // Takes over a reference the caller owns.
    static Ref adopt(T* p)
    {
        Ref r;
        r.p_ = p;
        return r;
    }
    // Adds a reference of its own.
    static Ref retain(T* p)
    {
        if (p)
            p->retain();
        return adopt(p);
    }
    Ref(const Ref& o) : p_(o.p_)
    {
        if (p_)
            p_->retain();
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref()
    {
        if (p_)
            p_->release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T* leak() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

class Class
{
public:
    // Creates and registers a class; the same name twice gives the first class.
    static Class* make(const char* name, Class* superclass, std::vector<const char*> protocols = {});
    static Class* named(const char* name);
    static Class* root();

    const char* name() const { return name_; }
    Class* superclass() const { return super_; }
    bool isSubclassOf(const Class* other) const;
    bool conformsTo(const char* protocol) const;

    // Installs one of the class's own methods; isOriginal compares against these.
    void define(SEL selector, IMP imp);
    // The implementation for a selector, searching superclasses; null when there is none.
    IMP method(SEL selector) const;
    // Writes the implementation into this class itself (adding an entry where the method was only
    // inherited) and returns the previous implementation, inherited ones included.
    IMP replaceMethod(SEL selector, IMP imp);
    void removeOwnMethod(SEL selector);
    // Whether the method a message would reach is the one this layer installed itself.
    bool isOriginal(SEL selector) const;

private:
    Class(const char* name, Class* superclass, std::vector<const char*> protocols);
    IMP ownMethod(SEL selector) const;

    const char* name_;
    Class* super_;
    std::vector<const char*> protocols_;
    std::vector<std::pair<SEL, IMP>> methods_;
    std::vector<std::pair<SEL, IMP>> originals_;
};

namespace detail {
// Finds the method for a message, following forwardingTargetForSelector: when the receiver's class does
// not answer it. Reports an unrecognised selector as a validation error and gives null.
IMP resolve(Object*& receiver, SEL selector);
} // namespace detail

// Sends a message; a message to null answers zero, as does one that nobody answers.
template <class R = void, class... A> R send(Object* receiver, SEL selector, A... args)
{
    if (!receiver)
        return R();
    IMP imp = detail::resolve(receiver, selector);
    if (!imp)
        return R();
    return reinterpret_cast<R (*)(Object*, SEL, A...)>(imp)(receiver, selector, args...);
}

template <class F> IMP toImp(F* function)
{
    return reinterpret_cast<IMP>(function);
}

} // namespace fakemtl
