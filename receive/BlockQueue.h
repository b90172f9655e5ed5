// Placeholder until the receive pipeline's owner fills it in.
#pragma once
class BlockQueue {};
