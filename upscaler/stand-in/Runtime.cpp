/*
 * Dispatches messages through method tables that can change at run time. Selectors are interned,
 * so tables compare pointers, and a lookup climbs from the receiver's class through its
 * superclasses, then tries one forwarding target. A single registry lock guards the selector and
 * class lists and the method tables of all classes: lookups share it, changes take it alone.
 * Objects count references and own one on each associated value, under a lock of their own.
 */
#include "Runtime.h"

#include "Validation.h"

#include <cstring>
#include <memory>
#include <shared_mutex>
#include <string>

namespace fakemtl {

struct Selector
{
    std::string name;
};

namespace {

// Registries are never destroyed: messages may still be sent while the process exits.
struct Registry
{
    std::shared_mutex mutex;
    std::vector<Selector*> selectors;
    std::vector<Class*> classes;
};

Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

} // namespace

SEL sel(const char* name)
{
    Registry& r = registry();
    {
        std::shared_lock lock(r.mutex);
        for (Selector* s : r.selectors)
            if (s->name == name)
                return s;
    }
    std::unique_lock lock(r.mutex);
    // Searched again because another thread may have added the name between the two locks. A
    // second pointer for one name would make method lookups miss.
    for (Selector* s : r.selectors)
        if (s->name == name)
            return s;
    r.selectors.push_back(new Selector{name});
    return r.selectors.back();
}

const char* selName(SEL selector)
{
    return selector ? selector->name.c_str() : "(null)";
}

Object::Object(Class* cls) : isa_(cls) {}

Object::~Object()
{
    for (auto& [key, value] : assoc_)
        value->release();
}

void Object::retain()
{
    // Relaxed order is enough, as the caller already holds a reference that keeps the object
    // alive.
    refs_.fetch_add(1, std::memory_order_relaxed);
}

void Object::release()
{
    // fetch_sub gives the count before the subtraction, so 1 means this was the last reference.
    // The acquire and release order makes other threads' earlier writes visible before the delete.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void Object::setAssociated(const void* key, Object* value)
{
    // Retained before the old value is released, so setting the same object again cannot destroy
    // it.
    if (value)
        value->retain();
    Object* old = nullptr;
    {
        std::lock_guard lock(assocMutex_);
        auto it = assoc_.begin();
        for (; it != assoc_.end(); ++it)
            if (it->first == key)
                break;
        if (it != assoc_.end()) {
            old = it->second;
            if (value)
                it->second = value;
            else
                assoc_.erase(it);
        } else if (value) {
            assoc_.emplace_back(key, value);
        }
    }
    // Released outside the lock: the old value's destructor may touch associations of its own.
    if (old)
        old->release();
}

Object* Object::copyAssociated(const void* key) const
{
    std::lock_guard lock(assocMutex_);
    for (auto& [k, value] : assoc_)
        if (k == key) {
            // Retained under the lock; otherwise another thread could replace and free the value
            // before the count rises.
            value->retain();
            return value;
        }
    return nullptr;
}

// The class name is copied, but the protocol names are kept as the caller's pointers and must
// outlive the class.
Class::Class(const char* name, Class* superclass, std::vector<const char*> protocols)
    : name_(strdup(name)), super_(superclass), protocols_(std::move(protocols))
{
}

Class* Class::make(const char* name, Class* superclass, std::vector<const char*> protocols)
{
    // An existing class is returned as it is, and the superclass and protocols passed here are
    // ignored. named takes the registry lock itself, so it must run before the lock below.
    if (Class* existing = named(name))
        return existing;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    r.classes.push_back(new Class(name, superclass, std::move(protocols)));
    return r.classes.back();
}

Class* Class::named(const char* name)
{
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    for (Class* c : r.classes)
        if (std::strcmp(c->name_, name) == 0)
            return c;
    return nullptr;
}

Class* Class::root()
{
    static Class* root = make("FakeObject", nullptr);
    return root;
}

bool Class::isSubclassOf(const Class* other) const
{
    for (const Class* c = this; c; c = c->super_)
        if (c == other)
            return true;
    return false;
}

bool Class::conformsTo(const char* protocol) const
{
    for (const Class* c = this; c; c = c->super_)
        for (const char* p : c->protocols_)
            if (std::strcmp(p, protocol) == 0)
                return true;
    return false;
}

IMP Class::ownMethod(SEL selector) const
{
    // Takes no lock; callers must already hold the registry's.
    for (auto& [s, imp] : methods_)
        if (s == selector)
            return imp;
    return nullptr;
}

void Class::define(SEL selector, IMP imp)
{
    std::unique_lock lock(registry().mutex);
    // replaceMethod and removeOwnMethod leave this list alone, which is how isOriginal can tell a
    // replaced method from an installed one.
    originals_.emplace_back(selector, imp);
    for (auto& [s, existing] : methods_)
        if (s == selector) {
            existing = imp;
            return;
        }
    methods_.emplace_back(selector, imp);
}

IMP Class::method(SEL selector) const
{
    std::shared_lock lock(registry().mutex);
    for (const Class* c = this; c; c = c->super_)
        if (IMP imp = c->ownMethod(selector))
            return imp;
    return nullptr;
}

IMP Class::replaceMethod(SEL selector, IMP imp)
{
    std::unique_lock lock(registry().mutex);
    for (auto& [s, existing] : methods_)
        if (s == selector)
            return std::exchange(existing, imp);
    // This class has no entry of its own here, so the search starts at the superclass. The caller
    // gets the method its replacement now hides, or null if there was none.
    IMP inherited = nullptr;
    for (const Class* c = super_; c && !inherited; c = c->super_)
        inherited = c->ownMethod(selector);
    methods_.emplace_back(selector, imp);
    return inherited;
}

void Class::removeOwnMethod(SEL selector)
{
    std::unique_lock lock(registry().mutex);
    // Messages reach the superclass's method again afterwards, if it has one.
    std::erase_if(methods_, [&](const auto& m) { return m.first == selector; });
}

bool Class::isOriginal(SEL selector) const
{
    // method locks the registry itself, so it is called before the lock here; a thread must not
    // lock a shared_mutex it already holds.
    IMP current = method(selector);
    std::shared_lock lock(registry().mutex);
    for (const Class* c = this; c; c = c->super_)
        for (auto& [s, imp] : c->originals_)
            if (s == selector && imp == current)
                return true;
    return false;
}

namespace detail {

IMP resolve(Object*& receiver, SEL selector)
{
    if (IMP imp = receiver->isa()->method(selector))
        return imp;
    static SEL forwarding = sel("forwardingTargetForSelector:");
    if (IMP fwd = receiver->isa()->method(forwarding)) {
        Object* target =
            reinterpret_cast<Object* (*)(Object*, SEL, SEL)>(fwd)(receiver, forwarding, selector);
        // Only one hop is followed: the target's own forwarding method is not asked.
        if (target && target != receiver) {
            if (IMP imp = target->isa()->method(selector)) {
                // The receiver is passed by reference so that send calls the method with the
                // target as its object.
                receiver = target;
                return imp;
            }
        }
    }
    validationError(std::string("unrecognized selector ") + selName(selector) + " sent to " +
                    receiver->isa()->name());
    return nullptr;
}

} // namespace detail

} // namespace fakemtl
