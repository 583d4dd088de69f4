// morvanti-pack: builds the question files from a question pack and back.
int main() { return 0; }
