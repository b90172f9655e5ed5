// True when this Windows program runs under wine rather than on Windows.
#pragma once

bool UnderWine();
