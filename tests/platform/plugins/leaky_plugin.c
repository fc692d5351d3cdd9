/* A plug-in without "Delete": its results cannot be released. */
const char* hello(const char* text)
{
    (void)text;
    return "hello";
}
