/*
 * Keeps an unowned list of pointers, each stored with an Identifier key and the pointer type it
 * was stored as. Lookups return the first match in insertion order, or null; removeObject drops
 * only the first entry with the key.
 */
#pragma once

#include <juce_core/juce_core.h>
#include <initializer_list>
#include <typeinfo>

namespace korvel
{
/** The directory through which the parts of one processor find each other. Owns none of the objects. */
class CommonObjects
{
public:
    struct Object
    {
        Object() = default;

        template <typename T>
        Object (T* p, const juce::Identifier& k) : pointer ((void*) p), key (k), pointerType (&typeid (T*)) {}

        void* pointer = nullptr;
        juce::Identifier key;
        const std::type_info* pointerType = &typeid (void*);
    };

    CommonObjects() = default;
    CommonObjects (std::initializer_list<Object> initial) { entries.addArray (initial); }

    // The pointer arrives as void*, so its recorded type is void* and getObjectOfType finds it
    // only when asked for void.
    void addObject (void* pointer, const juce::Identifier& key) { entries.add (Object (pointer, key)); }

    template <typename T>
    T* getObject (const juce::Identifier& key) const
    {
        for (auto& e : entries)
            if (e.key == key)
                return static_cast<T*> (e.pointer);
        return nullptr;
    }

    template <typename T>
    T* getObjectOfType() const
    {
        for (auto& e : entries)
            if (*e.pointerType == typeid (T*))
                return static_cast<T*> (e.pointer);
        return nullptr;
    }

    void removeObject (const juce::Identifier& key)
    {
        for (int i = 0; i < entries.size(); ++i)
            if (entries.getReference (i).key == key)
            {
                entries.remove (i);
                return;
            }
    }

    juce::Array<Object> entries;
};
} // namespace korvel
