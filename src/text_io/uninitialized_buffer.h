// Buffers of bytes that are not set when the buffer is made: the scanner's, the writer's, the XML reader's.
#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace mirvek
{

// An allocator whose elements made without a value are left as they are: a buffer made by
// resize(n) costs no pass over its n bytes (setting the scanner's and the writer's half
// megabyte to zero was a third of a start's instructions). Every other construction is
// the standard one.
template <typename T>
struct uninitialized_allocator : std::allocator<T>
{
	template <typename U>
	struct rebind
	{
		using other = uninitialized_allocator<U>;
	};

	uninitialized_allocator() = default;
	template <typename U>
	uninitialized_allocator(const uninitialized_allocator<U>&) noexcept
	{
	}

	template <typename U>
	void construct(U* p) noexcept
	{
		::new (static_cast<void*>(p)) U;
	}
	template <typename U, typename... A>
	void construct(U* p, A&&... args)
	{
		::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
	}
};

// A buffer whose bytes are written before they are read.
template <typename T>
using uninitialized_buffer = std::vector<T, uninitialized_allocator<T>>;

} // namespace mirvek
