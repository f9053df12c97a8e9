#pragma once

#include <string>

namespace vindrel {

// A name for the file that grows into `target` before it takes the target's place: in
// the same folder, recognisable as the target's, and with a random part so that two
// runs never share it, for example "film.CLEANED.m2v.vindrel-k3Xw9Q.tmp". A target name
// too long for that is shortened in the temporary name.
std::string temporary_name_for(const std::string& target);

} // namespace vindrel
